#include "machine/driver.h"

#include <QTextStream>
#include <exception>

#include "common/event_log.h"
#include "common/text_helpers.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/terminal_setup.h"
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
      intake_(roster_, dm, log) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MachineDriver::aoTimer);
}

MachineDriver::~MachineDriver() {
    intake_.FinalizarEventos();
}

void MachineDriver::setDebug(bool debug) {
    debug_ = debug;
    intake_.setDebug(debug);
}

void MachineDriver::IniciaComunicacao() {
    if (comunicando_) return;
    if (hooks_.recarregarTerminais) hooks_.recarregarTerminais();
    cadastrando_ = false;
    comunicando_ = true;
    ui_.setComunicando(true);
    log_.Gravalog(QStringLiteral("Comunicação iniciada."));

    QString erro;
    if (!fonte_.lerConfigs(configs_, &erro)) {
        // Nothing can start without the settings: say so and stand as stopped again, so
        // the operator (or command 0) can retry.
        log_.Gravalog(QStringLiteral("Não foi possível ler as configurações gerais: ") + erro);
        comunicando_ = false;
        ui_.setComunicando(false);
        return;
    }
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

    QList<TerminalRow> linhas;
    roster_.ClearList();
    if (!fonte_.lerTerminais(linhas, &erro)) {
        log_.Gravalog(QStringLiteral("Não foi possível ler os terminais: ") + erro);
        comunicando_ = false;
        ui_.setComunicando(false);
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

void MachineDriver::IniciaPooling() {
    for (int i = 0; i < roster_.count(); ++i) {
        TVexa* v = roster_.getVexa(i);
        v->EstadoAtual = ESTADO_ESPERA;
        v->EstadoProximo = ESTADO_CONECTAR;
        v->VexaOnLine = true;
    }
    QMetaObject::invokeMethod(this, &MachineDriver::MaquinaEstado, Qt::QueuedConnection);
}

bool MachineDriver::IniciarComunicacao() {
    intake_.IniciarEventos(comunicacao_);
    porta_ = configs_.orbitaPorta;  // a blank or unusable setting is the default already
    // A terminal with an address in its row may connect only from there.
    for (auto it = enderecos_.cbegin(); it != enderecos_.cend(); ++it)
        comunicacao_.setExpectedAddress(it.key(), it.value());
    const bool aberto = comunicacao_.InitComm(porta_) != 0;
    parar_ = false;
    for (int i = 0; i < roster_.count(); ++i) roster_.getVexa(i)->Parar = false;
    return aberto;
}

void MachineDriver::MaquinaEstado() {
    try {
        if (!comunicando_ || loopAtivo_) return;  // stopped (or started) before the call ran
        contadorPassos_ = 0;
        if (!IniciarComunicacao()) {
            ui_.Aviso(QStringLiteral("Não foi possível abrir a porta de comunicação !"));
            return;
        }
        if (roster_.count() == 0) return;
        ultimaLimpeza_ = Now();
        posicao_ = 0;
        contagemPasse_ = roster_.count();
        loopAtivo_ = true;
        emit loopIniciado();
        if (autoRun_) timer_.start(0);
    } catch (const std::exception& e) {
        const QString texto = QString::fromLocal8Bit(e.what());
        if (hooks_.relatarExcecao) hooks_.relatarExcecao(texto);
        ui_.informaErro(QStringLiteral("Não foi possível iniciar a maquina de estados!\r") + texto);
    }
}

void MachineDriver::encerrarLoop() {
    timer_.stop();
    if (!loopAtivo_) return;
    loopAtivo_ = false;
    emit loopTerminado();
}

void MachineDriver::aoTimer() {
    const int antes = contadorPassos_;
    if (!runOneVisit()) return;
    // Every 16 visits the loop gives the processor 1 ms; otherwise it goes on as soon as
    // the events that arrived meanwhile have run.
    const bool pausa = contadorPassos_ < antes;
    timer_.start(pausa ? 1 : 0);
}

void MachineDriver::visitar(TVexa& v) {
    if (v.Parar || !passos_.temPasso(v.EstadoAtual)) return;
    if (v.EstadoAtual == ESTADO_CONECTAR || v.EstadoAtual == ESTADO_RECONECTAR)
        v.VexaConectado = false;
    StepContext ctx{.vexa = v,
                    .comunicacao = comunicacao_,
                    .dm = dm_,
                    .ui = ui_,
                    .log = log_,
                    .debug = debug_,
                    .parar = parar_,
                    .leitorPc = leitorPc_,
                    .cadastrandoDigitalSoftware = cadastrando_,
                    .configs = &configs_,
                    .sendStatus = hooks_.sendStatus};
    passos_.executar(v.EstadoAtual, ctx);
}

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
    try {
        if (v) visitar(*v);
        if (contadorPassos_ > kVisitasPorPausa - 1) contadorPassos_ = 0;
        ++contadorPassos_;
    } catch (const std::exception& e) {
        log_.Gravalog(QString::fromLocal8Bit(e.what()));
        if (!parar_ && v) v->EstadoAtual = ESTADO_RECONECTAR;
    } catch (...) {
        log_.Gravalog(
            QStringLiteral("Falha desconhecida no passo do Vexa %1").arg(v ? v->Numero : 0));
        if (!parar_ && v) v->EstadoAtual = ESTADO_RECONECTAR;
    }
    if (Now() - ultimaLimpeza_ >= kIntervaloLimpezaDias) {
        ultimaLimpeza_ = Now();
        LimparAppMemoria();
    }
    return true;
}

int MachineDriver::runOnePass() {
    if (!loopAtivo_) return 0;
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
        for (int i = 0; i < roster_.count(); ++i) dm_.setOnLine(roster_.getVexa(i)->Numero, false);
        ui_.setStatusPanel(0, {});
        if (debug_) QTextStream(stderr) << "Comunicação parada!" << Qt::endl;
    } catch (const std::exception& e) {
        log_.Gravalog(QString::fromLocal8Bit(e.what()));
    }
}

void MachineDriver::PararComunicacao(bool PararLocal) {
    if (!PararLocal) return;
    parar_ = true;
    encerrarLoop();
    try {
        for (int i = 0; i < roster_.count(); ++i) {
            TVexa* v = roster_.getVexa(i);
            v->VexaConectado = false;
            v->VexaOnLine = false;
            v->ManTemplates = false;
        }
        comunicacao_.FinishComm();
        intake_.FinalizarEventos();
    } catch (const std::exception& e) {
        log_.Gravalog(QString::fromLocal8Bit(e.what()));
    }
}

bool MachineDriver::PodeComunicar(int IdVexa, TVexa*& vexa) {
    vexa = nullptr;
    QString fim;
    if (roster_.count() == 0 || !comunicando_) {
        fim = QStringLiteral(" está off-line.");
    } else if (!(vexa = roster_.getVexaPorID(IdVexa))) {
        fim = QStringLiteral(" não instanciado.");
    } else if (vexa->ManTemplates) {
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

}  // namespace zelvar
