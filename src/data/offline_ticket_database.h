#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "data/history_record.h"

namespace zelvar {

// A query of the offline import that the database did not answer.
class OfflineImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The terminal's row as the import reads it.
struct TerminalColeta {
    QString sentidoOperacao;       // SENTIDO_OPERACAO
    QString acessoDedutivo;        // ACESSO_DEDUTIVO
    QString software;              // SOFTWARE
    bool dedutivoOffLine = false;  // DEDUTIVO_OFF_LINE = "S"
};

// The person of a badge.
struct PedestreColeta {
    int codigo = 0;
    int empresa = 0;
    int localAVisitar = 0;
    QString tipo;
};

// What the offline ticket import asks of the database. Every call throws
// OfflineImportError when the database does not answer.
class OfflineTicketDatabase {
  public:
    virtual ~OfflineTicketDatabase() = default;

    // Whether the database answers at all now.
    virtual bool disponivel() = 0;
    virtual std::optional<TerminalColeta> terminal(int numero) = 0;
    virtual std::optional<PedestreColeta> pedestre(const QString& cracha) = 0;
    // The meal of the person at that time (SP_RETORNA_REFEICAO_PEDESTRE), 0 for none.
    virtual int refeicao(int codPedestre, const QTime& horario) = 0;
    // Direction of the person's last released passage on foot; empty when none.
    virtual std::optional<QString> ultimoSentidoLiberado(int codPedestre) = 0;
    // Whether that person's passage at that terminal and time is already recorded.
    virtual bool passagemRegistrada(int codPedestre, int terminal, const QDateTime& dataHora) = 0;

    // A group of collected tickets is written in one transaction: their history rows and
    // the terminals' collected marks become durable together at confirmarGrupo(), or not
    // at all. Every query between iniciarGrupo() and its end runs in that transaction, so
    // it sees the rows of the group. Each call throws when the database fails.
    virtual void iniciarGrupo() = 0;
    virtual void gravarHistorico(const HistoricoPassagem& row) = 0;
    // The last stored ticket taken from the terminal is `bilhete` (its bytes as received).
    virtual void marcarColetado(int terminal, const QByteArray& bilhete) = 0;
    virtual void confirmarGrupo() = 0;
    // Rolls the group back; never throws.
    virtual void desfazerGrupo() = 0;
    // The terminal's collected mark as committed; empty when it has none.
    virtual QByteArray ultimoColetado(int terminal) = 0;
};

// The queries over the data module's connection. `dbAcesso`: the database is the
// access-control one (companies, places to visit, person types and vehicles exist).
// `reabrir`, when given, reopens a lost connection; after a failed attempt the next waits
// kIntervaloReabrirMs, so an absent database does not slow every ticket down.
class SqlOfflineTicketDatabase final : public OfflineTicketDatabase {
  public:
    using Conexao = std::function<QSqlDatabase()>;
    SqlOfflineTicketDatabase(Conexao conexao, bool dbAcesso, std::function<bool()> reabrir = {});

    static constexpr qint64 kIntervaloReabrirMs = 5000;

    bool disponivel() override;
    std::optional<TerminalColeta> terminal(int numero) override;
    std::optional<PedestreColeta> pedestre(const QString& cracha) override;
    int refeicao(int codPedestre, const QTime& horario) override;
    std::optional<QString> ultimoSentidoLiberado(int codPedestre) override;
    bool passagemRegistrada(int codPedestre, int terminal, const QDateTime& dataHora) override;
    void iniciarGrupo() override;
    void gravarHistorico(const HistoricoPassagem& row) override;
    void marcarColetado(int terminal, const QByteArray& bilhete) override;
    void confirmarGrupo() override;
    void desfazerGrupo() override;
    QByteArray ultimoColetado(int terminal) override;

  private:
    // Runs a query with its values bound in order; throws when the database refuses it.
    // Inside a group a statement is prepared once and run again for every ticket.
    QSqlQuery& executar(const QString& sql, const QVariantList& valores);
    std::optional<TerminalColeta> lerTerminal(int numero);

    Conexao conexao_;
    bool dbAcesso_;
    std::function<bool()> reabrir_;
    std::optional<qint64> ultimaReabertura_;
    // The open group's connection and its prepared statements, by text.
    std::optional<QSqlDatabase> grupo_;
    bool tabelaMarcasVista_ = false;
    std::map<QString, std::unique_ptr<QSqlQuery>> preparadas_;
    std::map<int, std::optional<TerminalColeta>> terminaisDoGrupo_;
    std::unique_ptr<QSqlQuery> avulsa_;
};

}  // namespace zelvar
