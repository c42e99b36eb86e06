#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>

#include "machine/stored_ticket_import.h"
#include "model/lista_de_vexas.h"

namespace zelvar {

class TVexaInterface;
class AccessDatabase;
class EventLog;

// Turns the events of the communication interface into data in the terminal records and
// into the state change the waiting step prepared (EstadoProximo becomes EstadoAtual,
// through the state door, while the terminal waits in ESTADO_ESPERA). It decides nothing
// else; the steps read what it stored at the terminal's next visit, which every event
// asks for. Events for a number that is not in the roster change nothing.
class EventIntake : public QObject {
    Q_OBJECT
  public:
    EventIntake(TListaDeVexas& roster, AccessDatabase& dm, EventLog& log,
                QObject* parent = nullptr);

    // Where stored tickets go (the offline-ticket import); not owned. None: a stored
    // ticket is answered at once and kept nowhere.
    void setImportaBilhete(StoredTicketImport* importa) { importa_ = importa; }
    // Where a failure inside a handler is reported (the daily exception report). The
    // failure never leaves the handler: the terminal it concerns reconnects, the rest goes
    // on.
    void setRelatarFalha(std::function<void(const QString&)> relatar) {
        relatar_ = std::move(relatar);
    }
    // Whether the site collects stored tickets (general setting VERIFICA_COLETA_MEGA).
    // When it does not, a stored ticket a terminal offers anyway (a Vexa Net hands its
    // store over by itself) is neither imported nor answered: it stays on the terminal.
    void setColetaHabilitada(bool habilitada) { coletaHabilitada_ = habilitada; }

    // IniciarEventos / FinalizarEventos.
    void IniciarEventos(TVexaInterface& comunicacao);
    void FinalizarEventos();

    // The handlers, public so a test can call them without an interface.
    void Connected(int lngVexaID);
    void VexaAck(int lngVexaID, quint8 bytCommand);
    void VexaNack(int lngVexaID, quint8 bytCommand);
    void VexaTimeout(int lngVexaID, quint8 bytCommand);
    void VexaData(int lngVexaID, quint8 bytCommand, const QByteArray& bytData);
    void VexaTicket(int lngVexaID, const QByteArray& bytData, bool blnAnswerAck);
    // The connection of a terminal is gone: it is shown offline and waits for its next
    // connection, which restarts it from the probe.
    void Disconnected(int lngVexaID);

    // Online tickets a terminal may have waiting. Reads pile up only while the terminal is
    // busy (a release being watched, a list download); past this the oldest, the stalest
    // read, is dropped, so the queue never grows without end and what is decided later is
    // what people read last.
    static constexpr int kLimiteBilhetesOnLine = 16;

  private:
    // Runs a handler of terminal `id`'s event; a failure inside it is logged, reported and
    // sends that terminal to reconnection, and never reaches Qt's event loop.
    template <typename Handler>
    void contido(int id, const char* evento, Handler&& handler);
    void falhaNoEvento(int id, const char* evento, const QString& falha);
    // Shown offline, waits in ESTADO_RECONECTAR; its next connection restarts it at 0.
    void paraReconexao(TVexa& v);
    void trace(const QString& texto) const;
    bool aceitaResposta(TVexa& v, const char* evento, quint8 comando) const;
    // Hands a stored ticket that may be answered to the collection step, or answers it at
    // once when no collection step is there to do it.
    void liberarBilheteOff(TVexa& v);
    // A stored ticket offered while the site does not collect: left on the terminal, said
    // once per connection.
    void recusarBilheteOff(TVexa& v);
    // An answer of the terminal: one that comes more than the change-over limit after the
    // command before the one it answers may follow a time offline (see TVexa).
    void verificarQuedaOffLine(TVexa& v);
    // The import made the ticket durable: it is answered if the connection it came on is
    // still the terminal's (a new connection sends it again, and it is recognised).
    void bilheteGuardado(int id, quint64 conexao);

    TListaDeVexas& roster_;
    AccessDatabase& dm_;
    EventLog& log_;
    StoredTicketImport* importa_ = nullptr;
    std::function<void(const QString&)> relatar_;
    QList<QMetaObject::Connection> conexoes_;
    TVexaInterface* comunicacao_ = nullptr;
    // Each terminal's connection, counted: a late answer goes only to the connection that
    // brought its ticket.
    QHash<int, quint64> conexaoDe_;
    bool coletaHabilitada_ = true;
    // Connections (conexaoDe_) on which a refused stored ticket was already logged.
    QHash<int, quint64> recusaAvisada_;
};

}  // namespace zelvar
