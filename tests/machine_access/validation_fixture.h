/*
 * Gives the validation tests one terminal whose database, clock, display, link and optional
 * services are all scripted doubles. A test changes the public fields of Validacao, calls
 * validar() to queue a read and run the step, and then inspects the terminal and the lists the
 * doubles filled. For a decision that waits, visitar() runs the step again without a new read. All
 * the parts share the fixture's manual clock, so time stands still until a test advances it.
 */
#pragma once

#include <QSqlDatabase>
#include <functional>
#include <stdexcept>

#include "access/external_authorization.h"
#include "access/inspection_draw.h"
#include "access/personal_messages.h"
#include "common/clock.h"
#include "common/event_log.h"
#include "control/main_app_channel.h"
#include "link/fake_vexa_interface.h"
#include "machine/access_environment.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "machine/steps_access_validation.h"
#include "protocol/constantes.h"
#include "support/null_access_database.h"
#include "ui/headless_ui.h"

namespace zelvar::test {

// The database as the access decision sees it: answers what the test scripted and keeps
// what it was asked and what it recorded.
class ScriptedDatabase final : public NullAccessDatabase {
  public:
    // Throws before keeping the row, so a failed write leaves historicos unchanged. The returned
    // number is the row's position counted from 1.
    int GravaHistoricoTop(const HistoricoPassagem& h) override {
        if (historicoFalha) throw std::runtime_error("histórico indisponível");
        historicos.append(h);
        return historicos.size();
    }
    quint8 LiberaAcessoPedestre(const LiberaAcessoEntrada& in, LiberaAcessoSaida& out) override {
        // Kept before the possible throw, so a failed decision still counts as asked, while out
        // stays untouched.
        pedidos.append(in);
        if (!falhaAcesso.isEmpty()) throw std::runtime_error(falhaAcesso.toStdString());
        out = resposta;
        return quint8(resultado);
    }
    bool LiberacaoAgendamento(int& r, int cod) override {
        // Keeps the value as it came in, because the callback takes r by reference and may change
        // it.
        agendamentosPedidos.append(r);
        return agendamento ? agendamento(r, cod) : false;
    }
    bool ChecaDesabilitarCracha(const QString&) override { return true; }
    std::optional<GeneralSettings> Configuracoes(bool) override { return GeneralSettings{}; }
    std::unique_ptr<PendingDecision> askDecision(const DecisionRequest& r,
                                                 std::function<void()> wake) override {
        // With foraDoLaco unset the null result makes the step ask LiberaAcessoPedestre directly,
        // which is why most tests find their request in pedidos.
        return foraDoLaco ? foraDoLaco(r, std::move(wake)) : nullptr;
    }

    int resultado = 0;
    LiberaAcessoSaida resposta;
    QString falhaAcesso;  // not empty: the decision throws this
    bool historicoFalha = false;
    std::function<bool(int&, int)> agendamento;
    // Set: decisions are asked off the loop through it.
    std::function<std::unique_ptr<PendingDecision>(const DecisionRequest&, std::function<void()>)>
        foraDoLaco;
    QList<LiberaAcessoEntrada> pedidos;
    QList<int> agendamentosPedidos;
    QList<HistoricoPassagem> historicos;
};

class DrawEveryone final : public InspectionDraw {
  public:
    // Draws only a result that is still 0, turning it into 47; other results pass through
    // unchanged. The code is noted in both cases, so a test can tell being asked from being drawn.
    void VerificaRevista(int& r, int cod, const QString&, int) override {
        perguntados.append(cod);
        if (r == 0) r = 47;
    }
    QList<int> perguntados;
};

class FixedMessage final : public PersonalMessages {
  public:
    QString getMensagemPersonalizada(const QString&, bool membros) override {
        // The length of this list also tells how many times a message was asked for.
        membrosPedidos.append(membros);
        return texto;
    }
    QString texto;
    QList<bool> membrosPedidos;
};

// Answers at once as scripted (NotAsked: the service asks nothing).
class ScriptedAuthorization final : public ExternalAuthorization {
  public:
    enum class Answer { NotAsked, Allowed, Refused };
    std::unique_ptr<ExternalQuery> VerificaAcesso(int ped, int veic,
                                                  std::function<void()>) override {
        perguntas.append({ped, veic});
        // The question is noted even when null is returned. The wake callback is ignored, since an
        // AnsweredQuery has its verdict from the start.
        if (resposta == Answer::NotAsked) return nullptr;
        return std::make_unique<AnsweredQuery>(resposta == Answer::Allowed);
    }
    Answer resposta = Answer::Refused;
    QList<QPair<int, int>> perguntas;
};

class RecordingMainApp final : public MainAppChannel {
  public:
    void ComandoPortix(const QString& cmd) override { linhas.append(cmd); }
    QStringList linhas;
};

// One terminal in the validation state with its ticket, the step run by hand.
struct Validacao {
    // The defaults describe a release: result 0, firmware 6, a turnstile, an open direction and a
    // database that answers "E" for ANA. Tests override single fields before the first validar().
    Validacao() {
        v.Numero = 7;
        v.Catraca = true;
        v.AcionamentoIndex = Acionamento_Catraca_Entrada;
        v.VersaoVexa.VersaoFirmwareSuperior = 6;
        v.DadosAcesso.SentidoOperacao = QStringLiteral("I");
        v.setMensagemPadraoOn(QStringLiteral("On-Line"));
        resposta().codPedestre = 12;
        resposta().nomePedestre = QStringLiteral("ANA");
        resposta().sentidoDedutivo = QStringLiteral("E");
        resposta().liberadoMestre = QStringLiteral("N");
    }

    // A reference into the database double, so changes made through it apply to the next decision.
    LiberaAcessoSaida& resposta() { return dm.resposta; }

    static TBilhete leitura(const QString& cartao = QStringLiteral("1001"),
                            quint8 origem = Origem_VIA_LEITOR1,
                            quint8 complemento = Complemento_ENTRADA) {
        TBilhete b;
        b.Modo = 1;
        b.Origem = origem;
        b.Complemento = complemento;
        b.Cartao = cartao;
        return b;
    }

    // The step on one ticket, from polling as the driver does it.
    void validar(const TBilhete& b = leitura()) {
        // Goes to the end of the queue; a ticket that a test added earlier is handled first.
        v.ListaDeBilhetesOnLine.Adicionar(b);
        // Polling as the previous state marks a new read. A waiting decision has the validation
        // state in both fields, which is why visitar() must not touch them.
        changeState(v, {.EstadoAtual = ESTADO_VALIDAR_ACESSO,
                        .EstadoProximo = ESTADO_VALIDAR_ACESSO,
                        .EstadoAnterior = ESTADO_POLLING});
        StepContext ctx{.vexa = v, .comunicacao = link, .dm = dm, .ui = ui, .log = log};
        ctx.access = &amb;
        PASSO_ESTADO_VALIDAR_ACESSO(ctx);
    }

    // The step once more, in the state the terminal is in (a decision that waits).
    void visitar() {
        StepContext ctx{.vexa = v, .comunicacao = link, .dm = dm, .ui = ui, .log = log};
        ctx.access = &amb;
        PASSO_ESTADO_VALIDAR_ACESSO(ctx);
    }

    // Line i is the 16 characters from 16 * i, so linha(1) reads positions 16 to 31. Trimming
    // removes the centring; tests that care about the padding compare MensagemPadrao itself.
    QString linha(int i) const { return v.MensagemPadrao.mid(16 * i, 16).trimmed(); }

    // First among the members because escopo is built from it and must be destroyed before it.
    ManualClock relogio;
    ScopedClock escopo{relogio};
    TVexa v;
    FakeVexaInterface link;
    ScriptedDatabase dm;
    HeadlessUi ui;
    EventLog log{100};
    AccessEnvironment amb;
    // The constructor connects none of these four to amb; a test that wants one sets the pointer
    // in amb.services itself.
    DrawEveryone revista;
    FixedMessage mensagem;
    ScriptedAuthorization orvalo;
    RecordingMainApp portix;
};

}  // namespace zelvar::test
