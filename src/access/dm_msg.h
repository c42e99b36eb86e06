#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "access/personal_messages.h"

namespace zelvar {

// The data module of the pedestrian messages: the personal or general message of a
// released person and, in the membership database, the fee and examination warnings.
// Every query runs on the data module's connection, on the main thread, inside the
// decision of a released access. Nothing here ever fails the decision: a failure is
// logged and gives no text, so the standard lines are shown.
class TDMMsg final : public PersonalMessages {
  public:
    explicit TDMMsg(std::function<QSqlDatabase()> conexao = {});
    ~TDMMsg() override;

    // setConnection: the connection every query of the module uses.
    void setConnection(std::function<QSqlDatabase()> conexao);

    QString getMensagemPersonalizada(const QString& Cracha, bool membros) override;
    // The personal message of the badge's person for today, else the general message
    // while enabled and in its period; each line padded to 16 characters.
    QString RetornaMensagem(const QString& Cracha);
    // The warning that the next open fee falls due within ALERTADIASVENCIMENTO days.
    QString RetornaMensagemVencimento(const QString& Cracha);
    // The warning that the medical examination or the physical assessment expires
    // within DIAS_EXAME days.
    QString RetornaMensagemExame(const QString& Cracha);
    // The person holding the badge (looked up by the badge itself); none when nobody.
    // Throws on a database failure.
    std::optional<int> RetornaCodigoPedestre(const QString& Cracha);

    // The settings and today's personal messages are read at most this often (and again
    // when the day changes): a released access then costs no query of its own, and a
    // change made by the main application shows within this time.
    static constexpr int kValidadeSegundos = 60;

    // What the module read last (settings and today's personal messages), as it was read:
    // never changed afterwards, so it may be handed to another thread.
    struct Retrato;
    std::shared_ptr<const Retrato> ultimoRetrato() const { return retrato_; }
    // RetornaMensagem answered from `r` alone, when `r` is still valid at `agoraMs` (the
    // process clock) on `dia` and no warning of the membership database is asked; none when
    // a query is needed.
    static std::optional<QString> mensagemDoRetrato(const Retrato& r, const QString& Cracha,
                                                    bool membros, const QDate& dia, qint64 agoraMs);

  private:
    QDate hoje() const;
    // What the module read last; read again when stale. Throws on a database failure.
    const Retrato& retrato();

    std::function<QSqlDatabase()> conexao_;
    std::shared_ptr<const Retrato> retrato_;
};

// The fee warning text for a fee due in `dias` days (1 or more) on `vencimento`:
// `mensagem` with the day count in place of its marker "XX", or the due date itself when
// `dataCompleta`.
QString textoAlertaVencimento(const QString& mensagem, bool dataCompleta, int dias,
                              const QDate& vencimento);

}  // namespace zelvar
