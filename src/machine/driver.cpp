#include "machine/driver.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "bio/fingerprint_layer.h"
#include "common/clock.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "common/text_helpers.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/offline_list_wait.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/steps_collection.h"
#include "machine/steps_release.h"
#include "machine/steps_urn_gate.h"
#include "machine/terminal_setup.h"
#include "machine/visit_schedule.h"
#include "model/access_lists.h"
#include "model/bilhete.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"
#include "ui/user_interface.h"

namespace zelvar {

MachineDriver::MachineDriver(TVexaInterface& comunicacao, AccessDatabase& dm, TerminalSource& fonte,
                             UserInterface& ui, EventLog& log, DriverHooks hooks, StepTable passos,
                             bool autoRun, QObject* parent)
    : QObject(parent),
      comunicacao_(comunicacao),
      dm_(dm),
      fonte_(fonte),
      ui_(ui),
      log_(log),
      hooks_(std::move(hooks)),
      passos_(std::move(passos)),
      autoRun_(autoRun),
      intake_(roster_, dm, log),
      comunicacaoPassos_(comunicacao, roster_) {
    intake_.setRelatarFalha(hooks_.relatarExcecao);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MachineDriver::aoTimerContido);
    // Giving unused memory back is slow work on its own timer, not part of any visit.
    connect(&limpeza_, &QTimer::timeout, this, [] { LimparAppMemoria(); });
    // A terminal that waits for its passage to be durable is visited when it may be.
    dm_.setAoTornarDuravel([this] { acordarEsperasDePassagem(); });
}

MachineDriver::~MachineDriver() {
    dm_.setAoTornarDuravel({});
    intake_.FinalizarEventos();
}

void MachineDriver::acordarEsperasDePassagem() {
    for (int i = 0; i < roster_.count(); ++i) {
        TVexa* v = roster_.getVexa(i);
        if (v->PassagemPorConfirmar != 0 && v->EstadoAtual == ESTADO_ENVIAR_MSG_PADRAO)
            requestVisit(*v);
    }
}

int MachineDriver::gravarPassagensRecebidas() {
    int gravadas = 0;
    for (int i = 0; i < roster_.count(); ++i) {
        TVexa& v = *roster_.getVexa(i);
        StepContext ctx{.vexa = v,
                        .comunicacao = comunicacao_,
                        .dm = dm_,
                        .ui = ui_,
                        .log = log_,
                        .debug = debug_,
                        .parar = true,
                        .configs = &configs_,
                        .access = &acesso_};
        try {
            if (gravarGiroRecebido(ctx) || gravarUrnaOuCancelaRecebida(ctx)) {
                ++gravadas;
                log_.info(lcMachine(),
                          QStringLiteral("Vexa %1: passagem recebida antes da parada gravada.")
                              .arg(v.Numero));
            }
        } catch (const std::exception& e) {
            log_.error(lcMachine(), QStringLiteral("Vexa %1: passagem recebida antes da parada não "
                                                   "gravada: %2")
                                        .arg(v.Numero)
                                        .arg(QString::fromLocal8Bit(e.what())));
        }
    }
    return gravadas;
}

void MachineDriver::setDebug(bool debug) {
    debug_ = debug;
}

// The flag acts in two ways: the PC reader, when there is one, is paused at once, and the steps
// see the value through the StepContext of their next visit.
void MachineDriver::setCadastrandoDigitalSoftware(bool v) {
    cadastrando_ = v;
    if (leitorPc_) leitorPc_->setPaused(v);
}

void MachineDriver::IniciaComunicacao() {
    if (comunicando_) return;
    if (!passosCompletos()) return;
    if (hooks_.recarregarTerminais) hooks_.recarregarTerminais();
    setCadastrandoDigitalSoftware(false);
    comunicando_ = true;
    ui_.setComunicando(true);

    QString erro;
    if (!fonte_.lerConfigs(configs_, &erro)) {
        // Nothing can start without the settings: say so and stand as stopped again, so
        // the operator (or command 0) can retry.
        const QString texto =
            QStringLiteral("Não foi possível ler as configurações gerais: ") + erro;
        log_.error(lcMachine(), texto);
        comunicando_ = false;
        ui_.setComunicando(false);
        emit comunicacaoRecusada(texto);
        return;
    }
    intake_.setColetaHabilitada(coletaHabilitada(&configs_));
    QString linha1 = Centraliza16(QStringLiteral("ACESSO"));
    QString linha2 = Centraliza16(QStringLiteral("BLOQUEADO"));
    if (!hooks_.baseAcesso || hooks_.baseAcesso()) {
        const QString& msg = configs_.mensagemBloqNaoGrata;
        if (!msg.isEmpty()) {
            const QString cheia = RPad(msg, 32);
            linha1 = cheia.mid(0, 16);
            linha2 = cheia.mid(16, 16);
        }
    } else {
        msgInadimplencia_ = configs_.msgInadimplencia;
    }
    if (hooks_.setMsgNaoGrata) hooks_.setMsgNaoGrata(linha1, linha2);
    acesso_.BASE_ACESSO = !hooks_.baseAcesso || hooks_.baseAcesso();
    acesso_.BASE_MENSALIDADES = hooks_.baseMensalidades && hooks_.baseMensalidades();
    acesso_.MSGINADIMPLENCIA = msgInadimplencia_;
    acesso_.MSGNAOGRATA_L1 = linha1;
    acesso_.MSGNAOGRATA_L2 = linha2;
    // The inspection and the outside question belong to the access-control database.
    if (acesso_.BASE_ACESSO) RecarregarRegrasDeAcesso(acesso_, log_);

    QList<TerminalRow> linhas;
    roster_.ClearList();
    if (!fonte_.lerTerminais(linhas, &erro)) {
        const QString texto = QStringLiteral("Não foi possível ler os terminais: ") + erro;
        log_.error(lcMachine(), texto);
        comunicando_ = false;
        ui_.setComunicando(false);
        emit comunicacaoRecusada(texto);
        return;
    }
    enderecos_.clear();
    for (const TerminalRow& linha : std::as_const(linhas)) {
        if (TVexa* v = AdicionarVexa(roster_, linha, configs_, dm_, ui_))
            enderecos_.insert(v->Numero, linha.enderecoIp);
    }
    if (hooks_.carregarBloquearRepetidos) hooks_.carregarBloquearRepetidos();
    IniciaPooling();
}

bool MachineDriver::passosCompletos() {
    if (!passos_.complete()) return true;
    const QList<Estado> faltam = passos_.enteredWithoutStep();
    if (faltam.isEmpty()) return true;
    // A terminal sent to such a state would wait there for good: the machine is not started
    // with a hole in it.
    QStringList nomes;
    for (Estado e : faltam) nomes << QLatin1String(nomeEstado(e));
    const QString texto = QStringLiteral("Comunicação não iniciada: estados sem passo (%1).")
                              .arg(nomes.join(QStringLiteral(", ")));
    log_.error(lcMachine(), texto);
    emit comunicacaoRecusada(texto);
    return false;
}

// Puts the terminals in the reply wait with the connection as the state to follow, then posts
// MaquinaEstado instead of calling it, so the handler that asked for the start finishes first.
void MachineDriver::IniciaPooling() {
    for (int i = 0; i < roster_.count(); ++i) {
        TVexa* v = roster_.getVexa(i);
        changeState(*v, {.EstadoAtual = ESTADO_ESPERA, .EstadoProximo = ESTADO_CONECTAR});
        v->VexaOnLine = true;
    }
    QMetaObject::invokeMethod(this, &MachineDriver::MaquinaEstado, Qt::QueuedConnection);
}

// The order matters: the intake listens and the expected addresses are set before the port opens,
// so a terminal that connects at once already finds both in place.
bool MachineDriver::IniciarComunicacao() {
    intake_.IniciarEventos(comunicacao_);
    porta_ = configs_.orbitaPorta;  // a blank or unusable setting is the default already
    // A terminal with an address in its row may connect only from there.
    for (auto it = enderecos_.cbegin(); it != enderecos_.cend(); ++it)
        comunicacao_.setExpectedAddress(it.key(), it.value());
    const bool aberto = comunicacao_.InitComm(porta_) != 0;
    // parar_ is true from construction and after a stop. Left so, armarTimer would refuse to start
    // the timer and a round would end the loop; a terminal with Parar set would have its visits
    // skipped.
    parar_ = false;
    for (int i = 0; i < roster_.count(); ++i) roster_.getVexa(i)->Parar = false;
    return aberto;
}

void MachineDriver::MaquinaEstado() {
    try {
        if (!comunicando_ || loopAtivo_) return;  // stopped (or started) before the call ran
        if (!IniciarComunicacao()) {
            recusarComunicacao();
            return;
        }
        log_.info(lcMachine(), QStringLiteral("Comunicação iniciada."));
        emit comunicacaoAberta();
        if (roster_.count() == 0) return;
        posicao_ = 0;
        contagemPasse_ = roster_.count();
        montarAgenda();
        loopAtivo_ = true;
        emit loopIniciado();
        if (autoRun_) {
            limpeza_.start(kIntervaloLimpezaMs);
            armarTimer();
        }
    } catch (const std::exception& e) {
        const QString texto = QString::fromLocal8Bit(e.what());
        if (hooks_.relatarExcecao) hooks_.relatarExcecao(texto);
        ui_.informaErro(QStringLiteral("Não foi possível iniciar a maquina de estados!\r") + texto);
    }
}

void MachineDriver::recusarComunicacao() {
    const QString motivo = comunicacao_.lastError();
    const QString texto = QStringLiteral("Não foi possível abrir a porta de comunicação !") +
                          (motivo.isEmpty() ? QString() : QLatin1Char(' ') + motivo);
    // Nothing runs without the port: the buttons, the roster and the health go back to
    // stopped, so a retry (the button, command 0) starts from the beginning.
    PararPooling();
    // An error, not a warning: the site is not served until it is mended.
    ui_.informaErro(texto);
    if (hooks_.sendStatus) hooks_.sendStatus(texto);
    emit comunicacaoRecusada(texto);
}

void MachineDriver::encerrarLoop() {
    timer_.stop();
    limpeza_.stop();
    prontos_.clear();
    urgentes_.clear();
    agenda_.clear();
    slots_.clear();
    // Template lists still being read go with the roster they were asked for.
    listasDeTemplates_.clear();
    if (!loopAtivo_) return;
    loopAtivo_ = false;
    // How promptly terminals were served, for whoever tunes a large site.
    if (autoRun_) relatarDesempenho(false);
    emit loopTerminado();
}

// Index i in agenda_ is roster position i, so the roster must not change while the loop runs.
// slots_ gives the way back from a terminal to its position.
void MachineDriver::montarAgenda() {
    agenda_.assign(size_t(roster_.count()), Agenda{});
    prontos_.clear();
    urgentes_.clear();
    slots_.clear();
    semPassoAvisados_.clear();
    latencia_.reset();
    visitasAgendadas_ = 0;
    relogioLatencia_.start();
    for (int i = 0; i < roster_.count(); ++i) {
        TVexa* v = roster_.getVexa(i);
        slots_.insert(v, i);
        v->scheduler = this;
        // Every terminal starts with a visit, in roster order.
        enfileirar(i, false);
    }
}

void MachineDriver::enfileirar(int slot, bool urgente) {
    Agenda& a = agenda_[size_t(slot)];
    // A terminal holds one valid place at a time: an urgent one is never moved back, and one
    // waiting for its deadline turn isn't queued for it twice.
    if (a.fila == Fila::Urgente || (a.fila == Fila::Prazo && !urgente)) return;
    // A terminal already waiting for its deadline turn moves ahead; its old place in the
    // deadline queue is skipped when reached.
    a.fila = urgente ? Fila::Urgente : Fila::Prazo;
    (urgente ? urgentes_ : prontos_).push_back(slot);
}

// Takes places off the front until one agrees with the terminal's current queue, or returns -1. If
// prontos_ holds 3 and 5 and 3 was moved to urgentes_, the old 3 is thrown away here and 5 is
// returned.
int MachineDriver::proximoDaFila(std::deque<int>& fila, Fila tipo) {
    while (!fila.empty()) {
        const int slot = fila.front();
        fila.pop_front();
        if (agenda_[size_t(slot)].fila == tipo) return slot;
    }
    return -1;
}

// A terminal under visit is only marked, and agendarApos reads the mark afterwards. Any other is
// queued as urgent. Terminals without a place in the schedule, as after a stop, are ignored.
void MachineDriver::requestVisit(TVexa& v) {
    const auto it = slots_.constFind(&v);
    if (it == slots_.cend() || *it >= int(agenda_.size())) return;  // not of this roster
    Agenda& a = agenda_[size_t(*it)];
    a.mudou = true;
    if (emVisita_ == &v) return;  // decided when its visit ends
    // Keeps the time of the first request, so several events before one visit are measured from
    // the earliest.
    if (a.pedidoNs < 0 && relogioLatencia_.isValid()) a.pedidoNs = relogioLatencia_.nsecsElapsed();
    enfileirar(*it, true);
    // Visit it as soon as the events being handled now are done.
    if (loopAtivo_ && autoRun_ && !parar_ && (!timer_.isActive() || timer_.remainingTime() > 0))
        timer_.start(0);
}

// After a visit (or when the clock was moved): when does the terminal need the next one?
void MachineDriver::agendarApos(int slot, bool mudou) {
    TVexa* v = roster_.getVexa(slot);
    Agenda& a = agenda_[size_t(slot)];
    const double agora = agoraTick();
    // A state that moved gets its visit at once, except the reply wait, whose step has
    // nothing to do before its time limit.
    if (mudou && v->EstadoAtual != ESTADO_ESPERA && !v->Parar) {
        // The next step of work already under way (a reply just moved it on).
        a.prazo = agora;
        enfileirar(slot, true);
        return;
    }
    const bool temPasso = passos_.temPasso(v->EstadoAtual);
    if (!temPasso) avisarSemPasso(*v);
    a.prazo = nextVisitTick(*v, passos_.deadline(v->EstadoAtual), temPasso, agora, Now());
    if (a.prazo <= agora) enfileirar(slot, false);
}

void MachineDriver::avisarSemPasso(const TVexa& v) {
    // One warning per terminal and state until the next start, or a terminal standing still would
    // fill the log. Terminal 5 in a state of value 3 gives 5 * 256 + 3 = 1283.
    const quint32 chave = (quint32(v.Numero) << 8) | quint32(quint8(v.EstadoAtual));
    if (semPassoAvisados_.contains(chave)) return;
    semPassoAvisados_.insert(chave);
    qCWarning(lcMachine).noquote() << QStringLiteral(
                                          "Vexa %1: o estado %2 não tem passo; o terminal "
                                          "aguarda um evento ou um comando.")
                                          .arg(v.Numero)
                                          .arg(QLatin1String(nomeEstado(v.EstadoAtual)));
}

// Queued terminals are passed over because their visit is coming anyway. The others are
// recalculated with mudou false, so a clock change isn't taken for a state change.
void MachineDriver::reschedule() {
    if (!loopAtivo_) return;
    for (int i = 0; i < int(agenda_.size()); ++i)
        if (agenda_[size_t(i)].fila == Fila::Nenhuma) agendarApos(i, false);
    if (autoRun_) armarTimer();
}

void MachineDriver::relatarDesempenho(bool zerar) {
    qCInfo(lcMachine).noquote() << QStringLiteral(
                                       "Desempenho: %1 visitas; do evento à visita: p50 %2 µs, "
                                       "p99 %3 µs, máximo %4 µs (%5 eventos).")
                                       .arg(visitasAgendadas_)
                                       .arg(latencia_.percentileMicros(0.5))
                                       .arg(latencia_.percentileMicros(0.99))
                                       .arg(latencia_.maxMicros())
                                       .arg(latencia_.count());
    // The report at the end of the loop keeps the figures, which stay readable until montarAgenda
    // resets them at the next start.
    if (!zerar) return;
    visitasAgendadas_ = 0;
    latencia_.reset();
}

// Queued terminals don't count, since a queue that isn't empty already makes armarTimer wake at
// once.
double MachineDriver::proximoPrazo() const {
    double prazo = kNeverVisit;
    for (const Agenda& a : agenda_)
        if (a.fila == Fila::Nenhuma) prazo = std::min(prazo, a.prazo);
    return prazo;
}

void MachineDriver::armarTimer() {
    if (!loopAtivo_ || parar_) return;
    if (!prontos_.empty() || !urgentes_.empty()) {
        // Zero still goes through the event loop, so pending events get their turn between two
        // rounds.
        timer_.start(0);
        return;
    }
    const double prazo = proximoPrazo();
    if (prazo == kNeverVisit) {
        timer_.stop();  // nothing to do until an event comes
        return;
    }
    // Rounded up and one millisecond late rather than early, so the visit finds its wait
    // over; never longer than the longest sleep, so a clock change is seen.
    const double ms = std::ceil((prazo - agoraTick()) * 1000.0) + 1.0;
    // A deadline 2.5004 s away gives 2501 + 1 = 2502 ms. One 90 s away is cut to 60000 ms, and one
    // that passed half a second ago gives -499, raised to 0.
    const int intervalo = int(std::clamp(ms, 0.0, double(kSonoMaximoMs)));
    // A coarse timer may fire somewhat early. The round then finds nothing due and arms the timer
    // again for the rest.
    timer_.setTimerType(intervalo < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer_.start(intervalo);
}

void MachineDriver::aoTimer() {
    if (!loopAtivo_) return;
    if (parar_) {
        encerrarLoop();
        return;
    }
    // Terminals whose deadline has come join the queue, in roster order.
    const double agora = agoraTick();
    for (int i = 0; i < int(agenda_.size()); ++i) {
        Agenda& a = agenda_[size_t(i)];
        if (a.fila == Fila::Nenhuma && a.prazo <= agora) enfileirar(i, false);
    }
    // Work that events started goes first; a few deadline visits per round keep the
    // deadlines from starving behind a busy site, and a burst of them (keep-alives falling
    // due together) does not hold up the replies that arrive meanwhile.
    int urgentes = 0;
    int prazos = 0;
    // With 100 urgent places and 10 deadline ones waiting, and no new requests, a round makes 64 +
    // 4 = 68 visits and leaves 36 and 6 for the next. The flags are tested each time because a
    // step may stop communication.
    while (!parar_ && loopAtivo_) {
        int slot = -1;
        if (urgentes < kVisitasPorRodada) slot = proximoDaFila(urgentes_, Fila::Urgente);
        if (slot >= 0) {
            ++urgentes;
        } else if (prazos < kVisitasDePrazoPorRodada) {
            slot = proximoDaFila(prontos_, Fila::Prazo);
            if (slot < 0) break;
            ++prazos;
        } else {
            break;
        }
        visitarAgendado(slot);
    }
    if (parar_) {
        encerrarLoop();
        return;
    }
    armarTimer();
}

void MachineDriver::visitarAgendado(int slot) {
    Agenda& a = agenda_[size_t(slot)];
    // The entry is reset before the step runs, so a request made during the visit isn't wiped out
    // afterwards.
    a.fila = Fila::Nenhuma;
    a.mudou = false;
    a.prazo = kNeverVisit;
    if (a.pedidoNs >= 0) {
        // Nanoseconds to microseconds: a wait of 250000 ns is recorded as 250. Visits that no
        // event asked for have pedidoNs at -1 and aren't measured.
        latencia_.record((relogioLatencia_.nsecsElapsed() - a.pedidoNs) / 1000);
        a.pedidoNs = -1;
    }
    TVexa* v = roster_.getVexa(slot);
    if (!v) return;
    emVisita_ = v;
    visitarGuardado(*v);
    emVisita_ = nullptr;
    ++visitasAgendadas_;
    // encerrarLoop empties agenda_, so after a stop the reference `a` no longer points at anything
    // and must not be touched.
    if (!loopAtivo_) return;  // the step stopped communication
    agendarApos(slot, a.mudou);
    a.mudou = false;
}

void MachineDriver::visitar(TVexa& v) {
    if (v.Parar) return;
    if (!passos_.temPasso(v.EstadoAtual)) {
        avisarSemPasso(v);
        return;
    }
    if (v.EstadoAtual == ESTADO_CONECTAR || v.EstadoAtual == ESTADO_RECONECTAR)
        v.VexaConectado = false;
    StepContext ctx{.vexa = v,
                    .comunicacao = comunicacaoPassos_,
                    .dm = dm_,
                    .ui = ui_,
                    .log = log_,
                    .debug = debug_,
                    .parar = parar_,
                    .leitorPc = leitorPc_,
                    .cadastrandoDigitalSoftware = cadastrando_,
                    .configs = &configs_,
                    .sendStatus = hooks_.sendStatus,
                    .access = &acesso_};
    passos_.executar(v.EstadoAtual, ctx);
}

bool MachineDriver::visitarGuardado(TVexa& v) {
    QString falha;
    try {
        visitar(v);
        return true;
    } catch (const std::exception& e) {
        falha = QString::fromLocal8Bit(e.what());
    } catch (...) {
        falha = QStringLiteral("falha desconhecida");
    }
    // Nothing in the step caught it: it goes to the daily report as any failure no handler
    // caught, and only this terminal pays for it. It reconnects; every other terminal is
    // visited as before.
    const QString estado = QLatin1String(nomeEstado(v.EstadoAtual));
    log_.error(lcMachine(), QStringLiteral("Vexa %1: falha no passo %2: %3; o terminal reconecta.")
                                .arg(v.Numero)
                                .arg(estado, falha));
    if (hooks_.relatarExcecao)
        hooks_.relatarExcecao(
            QStringLiteral("Vexa %1, passo %2: %3").arg(v.Numero).arg(estado, falha));
    if (!parar_) {
        v.VexaConectado = false;
        changeState(v, {.EstadoAtual = ESTADO_RECONECTAR,
                        .EstadoProximo = ESTADO_CONECTAR,
                        .EstadoAnterior = v.EstadoAtual});
        v.tempoAguardaComando = agoraTick();
    }
    return false;
}

void MachineDriver::aoTimerContido() {
    // Qt's event loop must never see an exception: one that escaped the visits' own guard
    // (the schedule, the queues) is reported and the loop goes on at its next deadline.
    try {
        aoTimer();
    } catch (const std::exception& e) {
        relatarForaDeVisita(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        relatarForaDeVisita(QStringLiteral("falha desconhecida"));
    }
}

void MachineDriver::relatarForaDeVisita(const QString& falha) {
    log_.error(lcMachine(), QStringLiteral("Falha na máquina de estados: ") + falha);
    if (hooks_.relatarExcecao) hooks_.relatarExcecao(falha);
    if (loopAtivo_ && autoRun_ && !parar_) timer_.start(kRevisitaAposFalhaMs);
}

// Walks the roster by posicao_ and leaves queues and deadlines untouched. Such visits count
// neither in visitasAgendadas_ nor in the latency.
bool MachineDriver::runOneVisit() {
    if (!loopAtivo_) return false;
    if (parar_) {
        encerrarLoop();
        return false;
    }
    if (posicao_ >= contagemPasse_) {
        posicao_ = 0;
        contagemPasse_ = roster_.count();  // the count is taken at the start of each pass
        if (contagemPasse_ == 0) {
            encerrarLoop();
            return false;
        }
    }
    TVexa* v = roster_.getVexa(posicao_++);
    if (v) {
        emVisita_ = v;
        visitarGuardado(*v);
        emVisita_ = nullptr;
    }
    return true;
}

int MachineDriver::runOnePass() {
    if (!loopAtivo_) return 0;
    // Makes runOneVisit wrap to position 0. With 3 terminals and posicao_ at 1, it becomes 3, and
    // the pass visits 0, 1 and 2 and returns 3.
    posicao_ = contagemPasse_;  // start a fresh pass
    const int total = roster_.count();
    int visitas = 0;
    for (int i = 0; i < total; ++i) {
        if (!runOneVisit()) break;
        ++visitas;
    }
    return visitas;
}

void MachineDriver::PararPooling(int) {
    if (!comunicando_) return;
    try {
        comunicando_ = false;
        ui_.setComunicando(false);
        parar_ = true;
        PararComunicacao(true);
        dm_.markAllOffline(numerosTerminais());
        ui_.setStatusPanel(0, {});
        qCDebug(lcTrace, "Comunicação parada!");
    } catch (const std::exception& e) {
        log_.error(lcMachine(), QString::fromLocal8Bit(e.what()));
    }
}

void MachineDriver::PararComunicacao(bool PararLocal) {
    if (!PararLocal) return;
    parar_ = true;
    try {
        // What the terminals have already sent is taken before the link closes, and every
        // passage among it (a rotation, a card into an urn, a gate's sensors) is recorded:
        // the roster and its queues go with the stop.
        comunicacao_.entregarRecebidos();
        gravarPassagensRecebidas();
    } catch (const std::exception& e) {
        log_.error(lcMachine(), QString::fromLocal8Bit(e.what()));
    }
    encerrarLoop();
    try {
        for (int i = 0; i < roster_.count(); ++i) {
            roster_.getVexa(i)->encerrarSessao();
        }
        comunicacao_.FinishComm();
        intake_.FinalizarEventos();
    } catch (const std::exception& e) {
        log_.error(lcMachine(), QString::fromLocal8Bit(e.what()));
    }
}

bool MachineDriver::PodeComunicar(int IdVexa, TVexa*& vexa) {
    vexa = nullptr;
    QString fim;
    if (roster_.count() == 0 || !comunicando_) {
        fim = QStringLiteral(" está off-line.");
    } else if (!(vexa = roster_.getVexaPorID(IdVexa))) {
        fim = QStringLiteral(" não instanciado.");
    } else if (vexa->emManutencaoDeTemplates() || listasDeTemplates_.count(IdVexa) > 0) {
        // A job whose list is still being read is under way too.
        fim = QStringLiteral(
            " já existe uma manutenção em andamento, aguarde uns minutos e tente novamente.");
    } else if (!vexa->VexaConectado) {
        fim = QStringLiteral(" não está on-line.");
    } else {
        return true;
    }
    if (hooks_.sendStatus) hooks_.sendStatus(QStringLiteral("Terminal %1").arg(IdVexa) + fim);
    return false;
}

bool MachineDriver::LiberaTerminal(int CodTerminal, const QString& Cracha, const QString& Sentido,
                                   int Refeicao, bool LiberaSemCritica,
                                   const QString& SentidoF9F10) {
    try {
        QString cartao = ApenasNumerosStr(Cracha);
        if (cartao.isEmpty()) cartao = QStringLiteral("0");
        // The read carries the direction asked the way a reader's would: complement 0 is
        // an exit to the decision, so an entry must not travel as 0.
        const auto complemento = [](const QString& sentido) {
            return sentido == QLatin1String("S") ? Complemento_SAIDA : Complemento_ENTRADA;
        };
        TBilhete b = leituraOnlineAgora(cartao, complemento(Sentido));

        TVexa* v = comunicando_ ? roster_.getVexaPorID(CodTerminal) : nullptr;
        if (!v) {
            log_.warning(lcMachine(),
                         QStringLiteral("Liberação pelo Portix para o terminal %1, que não está "
                                        "em comunicação: descartada.")
                             .arg(CodTerminal));
            return false;
        }
        // "I", either way: the terminal's own operating direction decides, nothing is forced.
        const QString forcado =
            SentidoF9F10 == QLatin1String("I") ? QString() : QString(SentidoF9F10);
        if (!forcado.isEmpty()) b.Complemento = complemento(forcado);
        if (v->ListaDeBilhetesOnLine.count() > 0) {
            log_.warning(lcMachine(),
                         QStringLiteral("Liberação pelo Portix para o terminal %1 descartada: "
                                        "há uma leitura aguardando.")
                             .arg(CodTerminal));
            return false;
        }
        // Posted, not written: the order rides on its read, and only the terminal's own
        // decision of that read looks at it.
        b.manualRelease = ManualRelease{.LiberarSemCritica = LiberaSemCritica,
                                        .CodRefeicao = Refeicao,
                                        .SentidoF9F10 = forcado};
        v->ListaDeBilhetesOnLine.Adicionar(b);
        requestVisit(*v);
        return true;
    } catch (const std::exception& e) {
        log_.error(lcMachine(), withDetail(QStringLiteral("Erro ao liberar terminal."),
                                           QString::fromLocal8Bit(e.what())));
        return false;
    }
}

EnvioDeLista MachineDriver::EnviarLista(int IdVexa) {
    EnvioDeLista envio;
    pedirLista(IdVexa, false, [&envio](const EnvioDeLista& e) { envio = e; });
    return envio;
}

void MachineDriver::pedirEnvioDeLista(int IdVexa,
                                      std::function<void(const EnvioDeLista&)> resposta) {
    pedirLista(IdVexa, true, std::move(resposta));
}

void MachineDriver::pedirLista(int IdVexa, bool foraDoLoop,
                               std::function<void(const EnvioDeLista&)> resposta) {
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return resposta({});
    const auto status = [this](const QString& texto) {
        if (hooks_.sendStatus) hooks_.sendStatus(texto);
    };
    try {
        if (!v->ListaOFF) {
            status(QStringLiteral("Terminal %1 não está com a lista habilitada.").arg(IdVexa));
            return resposta({});
        }
        // Posted: the terminal's polling step starts the resend once it is idle; a
        // passage under way is finished first. Read afresh, off the loop when the data
        // module can: the command is answered once the list is in, when whether it fits is
        // known (the terminal's firmware and digit count decide).
        if (foraDoLoop) {
            const bool estendida = v->VersaoVexa.VexaAcesso;
            std::shared_ptr<PendingOfflineList> pendente = dm_.askOfflineList(
                v->Numero, v->QtdDigitos, wakeWhenAnswered(*v),
                [resposta, estendida](const OfflineListAnswer& r) {
                    const SharedOfflineList& lista = *r.list;
                    resposta({.aceito = true,
                              .pessoas = int(lista.cards.size()),
                              .deFora = (estendida ? lista.extended : lista.variable).leftOut});
                });
            if (pendente) {
                v->requests.postOfflineList({.cards = {}, .pending = std::move(pendente)});
                return;
            }
        }
        QList<TUsuarioLista> lista = dm_.SelecionarUsuariosOFF(v->Numero, true);
        const ListaAcessoCodificada codificada = MontarListaAcesso(*v, lista);
        const EnvioDeLista envio{
            .aceito = true, .pessoas = int(lista.size()), .deFora = codificada.leftOut};
        v->requests.postOfflineList({.cards = std::move(lista), .pending = nullptr});
        requestVisit(*v);
        resposta(envio);
    } catch (const std::exception& e) {
        status(QStringLiteral("Terminal %1 Erro: ").arg(IdVexa) + QString::fromLocal8Bit(e.what()));
        resposta({});
    }
}

// In roster order; empty before the first start, and still filled after a stop.
QList<int> MachineDriver::numerosTerminais() const {
    QList<int> numeros;
    for (int i = 0; i < roster_.count(); ++i) numeros << roster_.getVexa(i)->Numero;
    return numeros;
}

}  // namespace zelvar
