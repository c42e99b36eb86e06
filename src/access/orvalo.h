#pragma once

#include <QByteArray>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <functional>
#include <optional>

#include "access/external_authorization.h"

namespace zelvar {

// The external service's settings of the general-settings row.
struct OrvaloSettings {
    static constexpr int kTimeoutPadraoSegundos = 2;

    QString servidor;                              // ORVANE_SERVIDOR
    int porta = 0;                                 // ORVANE_PORTA
    int timeoutSegundos = kTimeoutPadraoSegundos;  // ORVANE_TIMEOUT; 0 or less gives 2
    bool liberaSemResposta = true;                 // ORVANE_ACAO "L" or empty

    static OrvaloSettings fromRecord(const QSqlRecord& record, QStringList* problems = nullptr);
};

// The request for a person and a vehicle: the enrolment number padded to 16 characters
// with "0" in front (its last 16 when longer), ";", the plate without "-" in capitals;
// single-byte text without any terminator.
QByteArray pedidoOrvalo(const QString& matricula, const QString& placa);

// One question to the Orvalo service over TCP, made without blocking: it connects, sends
// the request once connected and keeps what comes back, each on the event loop. The
// time limit applies to the connection and again to the answer; when either runs out,
// or the connection fails or closes without an answer, the site's default decides.
class TOrvalo final : public QObject, public ExternalQuery {
    Q_OBJECT
  public:
    // The longest answer kept.
    static constexpr qint64 kRespostaMaxima = 64;

    // Starts connecting at once. `acordar` is called whenever the question moves on.
    TOrvalo(const OrvaloSettings& configs, QByteArray pedido, std::function<void()> acordar);
    ~TOrvalo() override;

    Estado resposta(double agora) override;
    double prazo() const override;

  private:
    void aoConectar();
    void pClientSocketRead();
    void pClientSocketError();
    Estado padrao(const QString& motivo);
    void encerrar();

    OrvaloSettings configs_;
    QByteArray pedido_;
    std::function<void()> acordar_;
    QTcpSocket ClientSocket;
    QByteArray Resposta;
    double TimeOut;          // seconds
    double inicioFase_ = 0;  // tick second the current wait began
    bool conectado_ = false;
    QString falha_;
    std::optional<Estado> final_;
};

// The Orvalo service of the site: one TOrvalo per question, the person's enrolment
// number and the vehicle's plate read from the database.
class OrvaloAuthorization final : public ExternalAuthorization {
  public:
    explicit OrvaloAuthorization(std::function<QSqlDatabase()> conexao);

    std::unique_ptr<ExternalQuery> VerificaAcesso(int CodPedestre, int CodVeiculo,
                                                  std::function<void()> acordar) override;
    // Reads the settings again. A failed read keeps those read before; when none was ever
    // read, they are read at the next question.
    bool recarregar(QString* erro = nullptr) override;

    // VerificaAcesso in two halves, for a question whose reads run where the database may
    // be waited on: what the database gives for the person and the vehicle...
    struct Pergunta {
        OrvaloSettings configs;
        QByteArray pedido;
        // Set when the reads failed: the site's default (ORVANE_ACAO) answers.
        std::optional<bool> padrao;
    };
    Pergunta lerPergunta(int CodPedestre, int CodVeiculo);
    // ...and the question itself, on the event loop.
    static std::unique_ptr<ExternalQuery> perguntar(const Pergunta& pergunta,
                                                    std::function<void()> acordar);
    // The settings read last; none before the first read.
    const std::optional<OrvaloSettings>& configs() const { return configs_; }

  private:
    std::function<QSqlDatabase()> conexao_;
    std::optional<OrvaloSettings> configs_;
};

}  // namespace zelvar
