#include "machine/event_intake.h"

#include <utility>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "common/service_metrics.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/state_door.h"
#include "model/ticket_decoder.h"
#include "protocol/constantes.h"
#include "protocol/message_blocks.h"
#include "protocol/utils.h"

namespace zelvar {

EventIntake::EventIntake(TListaDeVexas& roster, AccessDatabase& dm, EventLog& log, QObject* parent)
    : QObject(parent), roster_(roster), dm_(dm), log_(log) {}

void EventIntake::IniciarEventos(TVexaInterface& c) {
    FinalizarEventos();
    comunicacao_ = &c;
    conexoes_ = {
        connect(&c, &TVexaInterface::OnConnected, this,
                [this](int id) { contido(id, "conexão", [&] { Connected(id); }); }),
        connect(&c, &TVexaInterface::OnAck, this,
                [this](int id, quint8 cmd) { contido(id, "ACK", [&] { VexaAck(id, cmd); }); }),
        connect(&c, &TVexaInterface::OnNack, this,
                [this](int id, quint8 cmd) { contido(id, "NACK", [&] { VexaNack(id, cmd); }); }),
        connect(&c, &TVexaInterface::OnData, this,
                [this](int id, quint8 cmd, const QByteArray& d) {
                    contido(id, "dados", [&] { VexaData(id, cmd, d); });
                }),
        connect(&c, &TVexaInterface::OnTimeout, this,
                [this](int id, quint8 cmd) {
                    contido(id, "tempo esgotado", [&] { VexaTimeout(id, cmd); });
                }),
        connect(&c, &TVexaInterface::OnTicket, this,
                [this](int id, const QByteArray& d, bool ack) {
                    contido(id, "bilhete", [&] { VexaTicket(id, d, ack); });
                }),
        connect(&c, &TVexaInterface::OnDisconnected, this,
                [this](int id) { contido(id, "desconexão", [&] { Disconnected(id); }); }),
    };
}

template <typename Handler>
void EventIntake::contido(int id, const char* evento, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        falhaNoEvento(id, evento, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        falhaNoEvento(id, evento, QStringLiteral("falha desconhecida"));
    }
}

void EventIntake::falhaNoEvento(int id, const char* evento, const QString& falha) {
    log_.error(lcMachine(),
               QStringLiteral("Vexa %1: falha ao tratar o evento %2: %3; o terminal reconecta.")
                   .arg(id)
                   .arg(QString::fromUtf8(evento), falha));
    if (relatar_)
        relatar_(
            QStringLiteral("Vexa %1, evento %2: %3").arg(id).arg(QString::fromUtf8(evento), falha));
    try {
        // Whatever the event left half done is started over from the probe.
        if (TVexa* v = roster_.getVexaPorID(id)) paraReconexao(*v);
    } catch (...) {
        // the report is made; the terminal's own time-outs bring it back
    }
}

void EventIntake::FinalizarEventos() {
    // as_const keeps the loop from detaching the shared Qt container and copying it.
    for (const auto& c : std::as_const(conexoes_)) disconnect(c);
    conexoes_.clear();
    // With the pointer cleared, liberarBilheteOff reports a ticket as unanswered instead of
    // calling an interface that may be gone.
    comunicacao_ = nullptr;
}

void EventIntake::trace(const QString& texto) const {
    qCDebug(lcTrace).noquote() << texto;
}

void EventIntake::Connected(int id) {
    if (TVexa* v = roster_.getVexaPorID(id)) {
        ++conexaoDe_[id];
        // A new connection is configured from the start, collection included.
        v->ultimoEnvioTick = 0;
        v->envioAnteriorTick = 0;
        v->BilheteOffPodeSerReenvio = true;
        v->BilheteOff = false;
        changeState(*v, v->EstadoProximo);
    }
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
    if (!aceitaResposta(*v, "ACK", comando)) return;
    verificarQuedaOffLine(*v);
    changeState(*v, v->EstadoProximo);
}

// A refusal is traced and changes no state: a terminal in ESTADO_ESPERA stays there and
// EstadoProximo is not taken. VexaTimeout does the same.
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
    verificarQuedaOffLine(*v);
    v->BufferRecebido = dados;
    changeState(*v, v->EstadoProximo);
}

void EventIntake::VexaTicket(int id, const QByteArray& dados, bool respostaEsperada) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    const BilheteDecodificado decodificado = DecodificarBilhete(dados);
    if (!decodificado) {
        if (LeituraIlegivel(dados)) {
            // Somebody read a card at the terminal and waits: the terminal's own step
            // answers with a refusal. Nobody is known, so nothing is recorded.
            log_.warning(lcMachine(),
                         QStringLiteral("Vexa %1: leitura ilegível recusada: %2 (bytes %3)")
                             .arg(id)
                             .arg(decodificado.erro, QString::fromLatin1(dados.toHex(' '))));
            v->unreadableReadRefusal = true;
            requestVisit(*v);
            return;
        }
        // Nothing stored changes. A stored ticket is answered all the same: unanswered it
        // would hold the terminal's store, and every later answer, behind it for ever.
        log_.warning(lcMachine(),
                     QStringLiteral("Vexa %1: bilhete descartado: %2 (bytes %3)")
                         .arg(id)
                         .arg(decodificado.erro, QString::fromLatin1(dados.toHex(' '))));
        trace(QStringLiteral("VexaTicket %1").arg(decodificado.erro));
        if (respostaEsperada) {
            if (!coletaHabilitada_) return recusarBilheteOff(*v);
            liberarBilheteOff(*v);
        }
        return;
    }
    const TBilhete& bilhete = *decodificado.bilhete;
    if (bilhete.Modo == 0) {
        if (!coletaHabilitada_) return recusarBilheteOff(*v);
        v->BilheteColetado = bilhete;
        const bool podeSerReenvio = std::exchange(v->BilheteOffPodeSerReenvio, false);
        bool responder = true;
        if (importa_) {
            const quint64 conexao = conexaoDe_.value(id);
            try {
                responder =
                    importa_->importaBilhete(*v, dados, podeSerReenvio,
                                             [this, id, conexao] { bilheteGuardado(id, conexao); });
            } catch (...) {
                // the import reports its own failures; the event goes on
            }
        }
        if (responder) liberarBilheteOff(*v);
        return;
    }
    TListaDeBilhetes& fila = v->ListaDeBilhetesOnLine;
    while (fila.count() >= kLimiteBilhetesOnLine) {
        log_.warning(lcMachine(),
                     QStringLiteral("Vexa %1: fila de bilhetes cheia, bilhete %2 descartado.")
                         .arg(id)
                         .arg(fila.getBilhete(0)->Cartao));
        fila.Remover(0);
    }
    TBilhete recebido = bilhete;
    recebido.recebidoNs = ServiceMetrics::nowNs();
    fila.Adicionar(recebido);
    requestVisit(*v);
    trace(QStringLiteral("VexaTicket %1").arg(id));
}

namespace {

// States whose steps answer a stored ticket: the collection, and the waits inside it.
bool coletaResponde(const TVexa& v) {
    const auto coleta = [](quint8 e) {
        return e == ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF ||
               e == ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF ||
               e == ESTADO_COLETA_BILHETES_VEXA_ACESSO || e == ESTADO_COLETA_BILHETES_VEXA_NET;
    };
    // ESTADO_ESPERA alone does not tell which step is waiting, so the state that follows it
    // decides.
    return coleta(v.EstadoAtual) || (v.EstadoAtual == ESTADO_ESPERA && coleta(v.EstadoProximo));
}

}  // namespace

void EventIntake::liberarBilheteOff(TVexa& v) {
    if (coletaResponde(v)) {
        // The collection step acknowledges it, so the terminal sends the next one.
        v.BilheteOff = true;
        // Setting the flag changes no state, so the visit is asked for here, after the flag is in
        // place for the step to find.
        requestVisit(v);
        return;
    }
    // A ticket still in flight when the collection ended (the time-driven window closed).
    const bool respondido = comunicacao_ && comunicacao_->SendResponse(v.Numero, CnsACK) != 0;
    // No interface and a SendResponse result of 0 both count as unanswered; either way nothing is
    // sent again from here.
    trace(QStringLiteral("Vexa %1: bilhete off-line %2 fora da coleta")
              .arg(v.Numero)
              .arg(respondido ? QStringLiteral("respondido") : QStringLiteral("sem resposta")));
}

void EventIntake::verificarQuedaOffLine(TVexa& v) {
    // The terminal heard the command before at the earliest when it was sent, and the one
    // answered now at the latest now: a gap longer than the change-over limit between the
    // two may have dropped it to offline mode, where it stores what it decides.
    if (!coletaHabilitada_ || v.envioAnteriorTick <= 0 || v.coletaAposQueda) return;
    const double silencio = Retornar_SegundosSys() - v.envioAnteriorTick;
    if (silencio <= kLimiteMudancaOffLine) return;
    v.coletaAposQueda = true;
    requestVisit(v);
    log_.warning(lcMachine(),
                 QStringLiteral("Vexa %1: possível modo off-line (%2 s sem comando do servidor, "
                                "limite de %3 s); os bilhetes guardados serão coletados.")
                     .arg(v.Numero)
                     .arg(qRound(silencio))
                     .arg(kLimiteMudancaOffLine));
}

void EventIntake::recusarBilheteOff(TVexa& v) {
    const quint64 conexao = conexaoDe_.value(v.Numero);
    if (recusaAvisada_.contains(v.Numero) && recusaAvisada_.value(v.Numero) == conexao) return;
    recusaAvisada_.insert(v.Numero, conexao);
    log_.warning(lcMachine(),
                 QStringLiteral("Vexa %1: bilhete off-line oferecido com a coleta desligada "
                                "(VERIFICA_COLETA_MEGA = 'N'); fica no terminal.")
                     .arg(v.Numero));
}

void EventIntake::bilheteGuardado(int id, quint64 conexao) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    // An acknowledgement sent on a newer connection could be taken as the answer to another
    // ticket.
    if (conexaoDe_.value(id) != conexao) {
        trace(QStringLiteral("Vexa %1: bilhete off-line guardado após a queda da conexão que o "
                             "trouxe; ficará para o reenvio")
                  .arg(id));
        return;
    }
    liberarBilheteOff(*v);
}

void EventIntake::Disconnected(int id) {
    TVexa* v = roster_.getVexaPorID(id);
    if (!v) return;
    ++conexaoDe_[id];
    log_.warning(lcMachine(), QStringLiteral("Vexa %1: conexão perdida.").arg(id));
    paraReconexao(*v);
}

void EventIntake::paraReconexao(TVexa& v) {
    v.VexaConectado = false;
    changeState(v, {.EstadoAtual = ESTADO_RECONECTAR,
                    .EstadoProximo = ESTADO_CONECTAR,
                    .EstadoAnterior = v.EstadoAtual});
    v.tempoAguardaComando = Retornar_SegundosSys();
    dm_.setOnLine(v.Numero, false);
}

}  // namespace zelvar
