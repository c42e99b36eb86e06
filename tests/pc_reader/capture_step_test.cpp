// State 31 alone, with a reader that answers what the test says: what the identified
// finger becomes, the refusal, continuous capture and the way out of a failure.

#include <gtest/gtest.h>

#include "../machine/recording_database.h"
#include "bio/fingerprint_layer.h"
#include "common/clock.h"
#include "common/event_log.h"
#include "common/text_helpers.h"
#include "link/fake_vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/steps_pc_reader.h"
#include "model/vexa.h"
#include "support/event_loop.h"
#include "ui/headless_ui.h"

namespace zelvar::test {
namespace {

class ScriptedReader final : public FingerprintLayer {
  public:
    std::optional<QString> firstReaderName() override { return QStringLiteral("leitor"); }
    bool fingerPresent() override { return !lido.isEmpty(); }
    QString capture(int) override { return std::exchange(lido, QString()); }
    void setPaused(bool) override {}
    void clearIndex() override {}
    bool addToIndex(const QString&, int) override { return true; }
    bool removeFromIndex(int) override { return true; }
    std::optional<int> identify(const QString& fir, int nivel) override {
        niveis.append(nivel);
        return fir == QLatin1String("ANA") ? std::optional<int>(1) : std::nullopt;
    }
    QString firFromTemplates(const QByteArray&, const QByteArray&, MinutiaeForm) override {
        return {};
    }
    std::optional<QByteArray> convertTemplate(const QByteArray&, MinutiaeForm,
                                              MinutiaeForm) override {
        return {};
    }
    QString lido;
    QList<int> niveis;
};

class CaptureStep : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        registerPcReaderSteps(passos);
        v.Numero = 8;
        v.AutoOn = true;
        v.ValidacaoExterna = true;
        v.ListaDeBilhetesOnLine.clear();
        changeState(v, ESTADO_CAPTURA_TATU);
        v.tempoAguardaComando = agoraTick();
        dm.crachaPedestre = QStringLiteral("0000000000001001");
    }
    void passo() {
        StepContext ctx{v, link, dm, ui, log};
        ctx.leitorPc = &leitor;
        ctx.configs = &configs;
        passos.executar(v.EstadoAtual, ctx);
    }
    bool recusou() const {
        return v.EstadoAtual == ESTADO_BLOQUEAR_ENTRADAS &&
               v.EstadoProximoBloqueio == ESTADO_ENVIO_BIP_LONG &&
               v.EstadoAnterior == ESTADO_CAPTURA_TATU &&
               v.MensagemPadrao == Centraliza16("DIGITAL") + Centraliza16("NAO CADASTRADA");
    }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    StepTable passos;
    TVexa v;
    FakeVexaInterface link;
    RecordingDatabase dm;
    HeadlessUi ui;
    EventLog log{100};
    ScriptedReader leitor;
    GeneralSettings configs;
};

// The identified person is a read of reader 1; on a terminal without a fixed direction
// the finger is a way in (the validation takes the direction from the complement there).
TEST_F(CaptureStep, IdentifiedFingerBecomesAReadOfReader1) {
    const struct {
        const char* sentidoOperacao;
        quint8 complemento;
    } cases[] = {{"I", Complemento_ENTRADA},
                 {"", Complemento_ENTRADA},
                 {"A", Complemento_ENTRADA},
                 {"E", Complemento_ENTRADA},
                 {"S", Complemento_SAIDA}};
    configs.nivelSegurancaDigital = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentidoOperacao);
        SetUp();
        v.DadosAcesso.SentidoOperacao = QString::fromLatin1(c.sentidoOperacao);
        leitor.lido = QStringLiteral("ANA");
        passo();
        ASSERT_EQ(v.ListaDeBilhetesOnLine.count(), 1);
        const TBilhete b = *v.ListaDeBilhetesOnLine.getBilhete(0);
        EXPECT_EQ(b.Cartao, QStringLiteral("0000000000001001"));
        EXPECT_EQ(b.Origem, Origem_VIA_LEITOR1);
        EXPECT_EQ(b.Complemento, c.complemento);
        EXPECT_EQ(v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
        EXPECT_EQ(v.EstadoProximo, ESTADO_VALIDAR_ACESSO);
        EXPECT_EQ(v.EstadoAnterior, ESTADO_POLLING);
        EXPECT_FALSE(v.ValidacaoExterna);
    }
    EXPECT_EQ(leitor.niveis.value(0), 7) << "the security level of the settings";
}

TEST_F(CaptureStep, UnknownFingerOrNothingReadIsRefused) {
    for (const char* lido : {"ESTRANHO", ""}) {
        SCOPED_TRACE(lido);
        SetUp();
        leitor.lido = QString::fromLatin1(lido);
        passo();
        EXPECT_TRUE(recusou());
        EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
        EXPECT_FALSE(v.ValidacaoExterna);
    }
}

// Continuous capture waits for a finger up to the capture time-out, without holding the
// loop, then refuses; a finger that arrives in time is taken.
TEST_F(CaptureStep, ContinuousCaptureWaitsForAFingerThenRefuses) {
    v.CapturaContinua = true;
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_CAPTURA_TATU) << "still waiting";
    relogio.advanceSeconds(kCapturaTatuSegundos - 0.5);
    leitor.lido = QStringLiteral("ANA");
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_VALIDAR_ACESSO);

    SetUp();
    v.CapturaContinua = true;
    relogio.advanceSeconds(kCapturaTatuSegundos);
    passo();
    EXPECT_TRUE(recusou());
}

// A failure inside the step (here the person's badge cannot be read) leaves the state:
// back to polling with a log line, nothing queued.
TEST_F(CaptureStep, AFailureGoesBackToPolling) {
    dm.crachaPedestre.reset();
    leitor.lido = QStringLiteral("ANA");
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_FALSE(v.ValidacaoExterna);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
    ASSERT_FALSE(log.linhas().isEmpty());
    EXPECT_TRUE(log.linhas().last().contains(QStringLiteral("Captura tatu erro: ")))
        << log.linhas().last().toStdString();
}

}  // namespace
}  // namespace zelvar::test
