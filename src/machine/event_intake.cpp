#include "machine/event_intake.h"

#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/state_door.h"
#include "model/ticket_decoder.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar {

EventIntake::EventIntake(TListaDeVexas& roster, AccessDatabase& dm, EventLog& log, QObject* parent)
    : QObject(parent), roster_(roster), dm_(dm), log_(log) {}

void EventIntake::IniciarEventos(TVexaInterface& c) {
    FinalizarEventos();
    conexoes_ = {
        connect(&c, &TVexaInterface::OnConnected, this, &EventIntake::Connected),
        connect(&c, &TVexaInterface::OnAck, this, &EventIntake::VexaAck),
        connect(&c, &TVexaInterface::OnNack, this, &EventIntake::VexaNack),
        connect(&c, &TVexaInterface::OnData, this, &EventIntake::VexaData),
        connect(&c, &TVexaInterface::OnTimeout, this, &EventIntake::VexaTimeout),
        connect(&c, &TVexaInterface::OnTicket, this, &EventIntake::VexaTicket),
        connect(&c, &TVexaInterface::OnDisconnected, this, &EventIntake::Disconnected),
    };
}

void EventIntake::FinalizarEventos() {
    for (const auto& c : std::as_const(conexoes_)) disconnect(c);
    conexoes_.clear();
}

void EventIntake::trace(const QString& texto) const {
    qCDebug(lcTrace).noquote() << texto;
}

void EventIntake::Connected(int id) {
    if (TVexa* v = roster_.getVexaPorID(id)) changeState(*v, v->EstadoProximo);
}

// A reply ends the wait of the step that sent the command. A terminal that is not
// waiting (its wait ran out, or it was reset meanwhile) has no use for it: taking it would
// jump into a state whose step reads a reply that belongs to nobody.
bool EventIntake::aceitaResposta(TVexa& v, const char* evento, quint8 comando) const {
    if (v.EstadoAtual == ESTADO_ESPERA) return true;
    qCDebug(lcTrace, "Vexa %d: %s do comando %u fora de espera (%s), ignorado", v.Numero, evento,
            unsigned(comando), nomeEstado(v.EstadoAtual));
    return false;
}

void EventIntake::VexaAck(int id, quint8 comando) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    trace(QStringLiteral("VexaAck %1").arg(id));
    if (aceitaResposta(*v, "ACK", comando)) changeState(*v, v->EstadoProximo);
}

void EventIntake::VexaNack(int id, quint8 comando) {
    if (roster_.getVexaPorID(id))
        trace(QStringLiteral("VexaNack %1 comando %2").arg(id).arg(comando));
}

void EventIntake::VexaTimeout(int id, quint8 comando) {
    if (roster_.getVexaPorID(id))
        trace(QStringLiteral("VexaTimeout %1 comando %2").arg(id).arg(comando));
}

void EventIntake::VexaData(int id, quint8 comando, const QByteArray& dados) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    trace(QStringLiteral("VexaData %1").arg(id));
    if (!aceitaResposta(*v, "dados", comando)) return;
    v->BufferRecebido = dados;
    changeState(*v, v->EstadoProximo);
}

void EventIntake::VexaTicket(int id, const QByteArray& dados, bool) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    const BilheteDecodificado decodificado = DecodificarBilhete(dados);
    if (!decodificado) {
        // A ticket the terminal garbled is reported and dropped; nothing stored changes.
        log_.Gravalog(
            QStringLiteral("Vexa %1: bilhete descartado: %2").arg(id).arg(decodificado.erro));
        trace(QStringLiteral("VexaTicket %1").arg(decodificado.erro));
        return;
    }
    const TBilhete& bilhete = *decodificado.bilhete;
    if (bilhete.Modo == 0) {
        v->BilheteOff = true;
        v->BilheteColetado = bilhete;
        if (importa_) {
            try {
                importa_(*v);
            } catch (...) {
                // the import reports its own failures; the event goes on
            }
        }
        // The collection step acknowledges it, so the terminal sends the next one.
        requestVisit(*v);
        return;
    }
    v->ListaDeBilhetesOnLine.Adicionar(bilhete);
    requestVisit(*v);
    trace(QStringLiteral("VexaTicket %1").arg(id));
}

void EventIntake::Disconnected(int id) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    log_.Gravalog(QStringLiteral("Vexa %1: conexão perdida.").arg(id));
    v->VexaConectado = false;
    changeState(*v, {.EstadoAtual = ESTADO_RECONECTAR,
                     .EstadoProximo = ESTADO_CONECTAR,
                     .EstadoAnterior = v->EstadoAtual});
    v->tempoAguardaComando = Retornar_SegundosSys();
    dm_.setOnLine(id, false);
}

}  // namespace zelvar
