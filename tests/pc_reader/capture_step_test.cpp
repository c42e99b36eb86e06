// Polling and state 31 alone, with a reader that answers what the test says and a clock
// moved by hand: what the identified finger becomes, the refusal, continuous capture, the
// way out of a failure, and that the reader is asked to capture only within a terminal's
// window and rests between two.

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

// Keeps the rules of the layer that the steps rely on: a reading only within an open
// window, and a rest after each window. Remembers when it was asked to capture.
class ScriptedReader final : public FingerprintLayer {
  public:
    std::optional<QString> firstReaderName() override { return QStringLiteral("leitor"); }
    bool canCapture() override {
        return pronto && (aberta || agoraTick() - fechadaEm >= kDescansoSegundos);
    }
    void openWindow(int) override {
        if (!aberta) janelas.append({agoraTick(), -1});
        aberta = true;
    }
    void closeWindow(int) override {
        if (!aberta) return;
        aberta = false;
        fechadaEm = agoraTick();
        janelas.last().second = fechadaEm;
    }
    bool fingerOnReader(int) override { return aberta && lendo; }
    bool fingerPresent(int) override { return aberta && lido.has_value(); }
    QString capture(int t) override {
        if (!fingerPresent(t)) return {};
        return std::exchange(lido, std::nullopt).value_or(QString());
    }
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
    // The reading of the finger laid in the window (an empty text: read, but no record).
    std::optional<QString> lido;
    bool lendo = false;
    bool pronto = true;
    bool aberta = false;
    double fechadaEm = -1e9;
    QList<int> niveis;
    QList<std::pair<double, double>> janelas;  // [opened, closed] in tick seconds
};

class CaptureStep : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        registerPcReaderSteps(passos);
        registerConnectionSteps(passos);
        v.Numero = 8;
        v.AutoOn = true;
        v.ValidacaoExterna = true;
        v.ListaDeBilhetesOnLine.clear();
        changeState(v, ESTADO_CAPTURA_TATU);
        v.tempoAguardaComando = agoraTick();
        v.inicioJanelaTatu = agoraTick();
        v.TempoInicialPingOnLine = Now();
        dm.crachaPedestre = QStringLiteral("0000000000001001");
        leitor = ScriptedReader{};
    }
    void passo() {
        StepContext ctx{v, link, dm, ui, log};
        ctx.leitorPc = &leitor;
        ctx.configs = &configs;
        passos.executar(v.EstadoAtual, ctx);
    }
    // The first visit opens the window; the reading is there at the next one.
    void passoComLeitura(const QString& lido) {
        passo();
        leitor.lido = lido;
        passo();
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
        passoComLeitura(QStringLiteral("ANA"));
        ASSERT_EQ(v.ListaDeBilhetesOnLine.count(), 1);
        const TBilhete b = *v.ListaDeBilhetesOnLine.getBilhete(0);
        EXPECT_EQ(b.Cartao, QStringLiteral("0000000000001001"));
        EXPECT_EQ(b.Origem, Origem_VIA_LEITOR1);
        EXPECT_EQ(b.Complemento, c.complemento);
        EXPECT_EQ(v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
        EXPECT_EQ(v.EstadoProximo, ESTADO_VALIDAR_ACESSO);
        EXPECT_EQ(v.EstadoAnterior, ESTADO_POLLING);
        EXPECT_FALSE(v.ValidacaoExterna);
        EXPECT_FALSE(leitor.aberta) << "the window closes with the reading";
    }
    EXPECT_EQ(leitor.niveis.value(0), 7) << "the security level of the settings";
}

TEST_F(CaptureStep, UnknownFingerOrNothingReadIsRefused) {
    for (const char* lido : {"ESTRANHO", ""}) {
        SCOPED_TRACE(lido);
        SetUp();
        passoComLeitura(QString::fromLatin1(lido));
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
    passo();
    relogio.advanceSeconds(kCapturaTatuSegundos);
    passo();
    EXPECT_TRUE(recusou());
    EXPECT_FALSE(leitor.aberta);
}

// Without continuous capture a window without a finger ends quietly: back to polling, no
// refusal, and the reader rests.
TEST_F(CaptureStep, AWindowWithoutAFingerEndsQuietly) {
    passo();
    EXPECT_TRUE(leitor.aberta);
    relogio.advanceSeconds(FingerprintLayer::kJanelaSegundos - 0.1);
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_CAPTURA_TATU);
    relogio.advanceSeconds(0.1);
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_FALSE(leitor.aberta);
    EXPECT_FALSE(recusou());
    EXPECT_FALSE(leitor.canCapture()) << "resting";
}

// A finger laid near the end of the window is read to its end, up to the reader's limit.
TEST_F(CaptureStep, AFingerBeingReadKeepsTheWindowOpen) {
    passo();
    leitor.lendo = true;
    relogio.advanceSeconds(FingerprintLayer::kJanelaSegundos + 2);
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_CAPTURA_TATU);
    EXPECT_TRUE(leitor.aberta);
    leitor.lendo = false;
    leitor.lido = QStringLiteral("ANA");
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_VALIDAR_ACESSO);

    // A reading that never comes: the terminal gives up after the reader's own limit.
    SetUp();
    passo();
    leitor.lendo = true;
    relogio.advanceSeconds(FingerprintLayer::kJanelaSegundos + kLeituraTatuSegundos);
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_FALSE(leitor.aberta);
}

// The reader gone (or too hot, or paused) and a badge read waiting end the window at
// once.
TEST_F(CaptureStep, TheWindowEndsWhenTheReaderCannotCaptureOrABadgeWaits) {
    passo();
    leitor.pronto = false;
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_FALSE(leitor.aberta);

    SetUp();
    passo();
    v.ListaDeBilhetesOnLine.Adicionar(leituraOnlineAgora(QStringLiteral("1001"), Complemento_ENTRADA));
    passo();
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_FALSE(leitor.aberta);
}

// A failure inside the step (here the person's badge cannot be read) leaves the state:
// back to polling with a log line, nothing queued.
TEST_F(CaptureStep, AFailureGoesBackToPolling) {
    dm.crachaPedestre.reset();
    passoComLeitura(QStringLiteral("ANA"));
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_FALSE(v.ValidacaoExterna);
    EXPECT_FALSE(leitor.aberta);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
    ASSERT_FALSE(log.linhas().isEmpty());
    EXPECT_TRUE(log.linhas().last().contains(QStringLiteral("Captura tatu erro: ")))
        << log.linhas().last().toStdString();
}

// A paired terminal polling for a minute with nobody at the reader: the reader is asked to
// capture only while the terminal is in its window (state 31), each window lasts the
// window's time, and the reader rests at least kDescansoSegundos between two. About a
// third of the time capturing, which libfprint's temperature model never takes for
// overheating.
TEST_F(CaptureStep, TheReaderCapturesOnlyWithinWindowsAndRestsBetween) {
    changeState(v, ESTADO_POLLING);
    v.ValidacaoExterna = false;
    const double inicio = agoraTick();
    double capturando = 0;
    while (agoraTick() - inicio < 60) {
        v.TempoInicialPingOnLine = Now();  // no keep-alive here: the link is a fake
        passo();
        // Outside state 31 the reader never captures.
        if (v.EstadoAtual != ESTADO_CAPTURA_TATU) {
            ASSERT_FALSE(leitor.aberta) << "at " << agoraTick() - inicio;
        }
        if (leitor.aberta) capturando += 0.05;
        relogio.advanceSeconds(0.05);
        // The driver's own revisits are what the visit schedule says; here every 50 ms.
    }
    ASSERT_GE(leitor.janelas.size(), 30);
    for (qsizetype i = 0; i + 1 < leitor.janelas.size(); ++i) {
        const auto [de, ate] = leitor.janelas[i];
        EXPECT_GE(ate - de, FingerprintLayer::kJanelaSegundos - 0.1);
        EXPECT_LE(ate - de, FingerprintLayer::kJanelaSegundos + 0.1);
        EXPECT_GE(leitor.janelas[i + 1].first - ate, FingerprintLayer::kDescansoSegundos - 1e-9);
    }
    EXPECT_LT(capturando / 60, 0.4) << "capturing " << capturando << " s of 60";
    EXPECT_FALSE(recusou());
}

}  // namespace
}  // namespace zelvar::test
