// The inspection path on one terminal over a fake link: the message, the relays, exactly
// the configured number of long beeps at least half a second apart whatever the terminal's
// answering time, then the message's time and the standard message.

#include <gtest/gtest.h>

#include "../machine_release/release_bench.h"
#include "access/inspection_draw.h"
#include "machine/access_environment.h"
#include "machine/steps_inspection.h"
#include "machine/visit_schedule.h"
#include "protocol/message_blocks.h"

namespace zelvar::test {
namespace {

class Sinais final : public InspectionDraw {
  public:
    void VerificaRevista(int&, int, const QString&, int) override {}
    InspectionSignals sinaisRevista() override { return s; }
    InspectionSignals s;
};

struct Caminho {
    Caminho() {
        registerInspectionSteps(b.passos);
        amb.services.inspectionDraw = &sinais;
        b.v.MensagemPadrao = QStringLiteral("SELECIONADO PARA    REVISTA     ");
        b.v.VersaoVexa.VersaoFirmwareSuperior = 6;
        changeState(b.v, ESTADO_REVISTA);
    }
    void visitar() {
        StepContext ctx{b.v, b.link, b.dm, b.ui, b.log};
        ctx.access = &amb;
        b.passos.executar(b.v.EstadoAtual, ctx);
    }
    // Runs the terminal until it reaches the standard message, the terminal answering
    // every command `respostaMs` after it was sent; returns the commands in order with
    // the tick millisecond each was sent at.
    QList<QPair<int, qint64>> percorrer(int respostaMs) {
        QList<QPair<int, qint64>> enviados;
        for (int passo = 0; passo < 200 && b.v.EstadoAtual != ESTADO_ENVIAR_MSG_PADRAO; ++passo) {
            const qsizetype antes = b.link.calls().size();
            visitar();
            for (qsizetype i = antes; i < b.link.calls().size(); ++i)
                enviados.append({b.link.calls()[i].comando, clock().tickMs()});
            if (b.v.EstadoAtual == ESTADO_ESPERA) {
                b.relogio.advanceMs(respostaMs);
                changeState(b.v, b.v.EstadoProximo);  // the acknowledgement
                continue;
            }
            // Nothing to do now: on to the state's own next visit.
            const double agora = double(clock().tickMs()) / 1000.0;
            const double prox = nextVisitTick(b.v, true, agora, Now());
            if (prox > agora) b.relogio.advanceMs(qMax<qint64>(1, qRound64((prox - agora) * 1000)));
        }
        return enviados;
    }

    ReleaseBench b;
    AccessEnvironment amb;
    Sinais sinais;
};

QList<int> comandos(const QList<QPair<int, qint64>>& enviados) {
    QList<int> out;
    for (const auto& e : enviados) out.append(e.first);
    return out;
}

TEST(InspectionSteps, ExactlyTheConfiguredBeepsHalfASecondApart) {
    constexpr int M = CMD::CMD_MENSAGEM_PADRAO;
    constexpr int R1 = CMD::CMD_ACIONAR_RELE1;
    constexpr int R2 = CMD::CMD_ACIONAR_RELE2;
    constexpr int B = CMD::CMD_ACIONAR_BIP_LONGO;
    const struct {
        const char* nome;
        InspectionSignals sinais;
        int respostaMs;
        QList<int> esperado;
    } casos[] = {
        {"three beeps, quick answers", {3, false, false}, 20, {M, B, B, B}},
        // An answer slower than the beep interval gives no extra beep.
        {"three beeps, slow answers", {3, false, false}, 700, {M, B, B, B}},
        {"both relays, one beep", {1, true, true}, 20, {M, R1, R2, B}},
        {"relay 2 and two beeps", {2, false, true}, 20, {M, R2, B, B}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Caminho t;
        t.sinais.s = c.sinais;
        const auto enviados = t.percorrer(c.respostaMs);
        EXPECT_EQ(comandos(enviados), c.esperado);
        qint64 ultimoBip = -1, ultimoRele = -1;
        for (const auto& [comando, quando] : enviados) {
            if (comando == R1 || comando == R2) ultimoRele = quando;
            if (comando != B) continue;
            if (ultimoBip >= 0) {
                EXPECT_GE(quando - ultimoBip, kIntervaloBipRevistaMs);
            }
            if (ultimoRele >= 0 && ultimoBip < 0) {
                EXPECT_GE(quando - ultimoRele, 100);
            }
            ultimoBip = quando;
        }
        EXPECT_EQ(t.b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
        EXPECT_EQ(t.b.v.MensagemPadrao, t.b.v.MensagemPadraoOn()) << "back to the standard message";
        EXPECT_TRUE(t.b.dm.historicos.isEmpty()) << "nothing recorded";
    }
}

TEST(InspectionSteps, MessageIsLaidOutAsARefusalAndARefusedSendIsRetried) {
    Caminho t;
    t.b.link.setRefuse(true);
    t.visitar();
    EXPECT_EQ(t.b.v.EstadoAtual, ESTADO_REVISTA);
    t.b.link.setRefuse(false);
    t.visitar();
    ASSERT_NE(t.b.ultimo(), nullptr);
    EXPECT_EQ(t.b.ultimo()->comando, CMD::CMD_MENSAGEM_PADRAO);
    EXPECT_EQ(t.b.ultimo()->pacote, MontarMensagemAcessoNegado(t.b.v.MensagemPadrao));
    EXPECT_EQ(t.b.v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(t.b.v.EstadoProximo, ESTADO_ENVIAR_BIPS);
    EXPECT_EQ(t.b.v.EstadoAnterior, ESTADO_REVISTA);
}

}  // namespace
}  // namespace zelvar::test
