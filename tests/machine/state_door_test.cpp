// The one door for state changes, the schedule of visits it feeds, and the states the
// built steps can reach that have no step yet.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include "common/log_categories.h"
#include "machine/keep_alive.h"
#include "machine/state_door.h"
#include "machine/step_table.h"
#include "machine/visit_latency.h"
#include "machine/visit_schedule.h"
#include "support/paths.h"
#include "support/retry_count.h"

namespace zelvar::test {
namespace {

// Records the terminal number of each request in order, repeats included, so a test can count
// wakes as well as see who was woken. The terminal keeps a plain pointer to it, so it is declared
// before the terminal and outlives it.
class RecordingScheduler final : public VisitScheduler {
  public:
    void requestVisit(TVexa& v) override { pedidos.append(v.Numero); }
    QList<int> pedidos;
};

// A Qt message handler is a plain function pointer and cannot capture a local, so the text has to
// land in a global. A test that installs capturar clears this list first.
QStringList gMensagens;
// The category goes in front of the text, so one comparison checks both the wording and the
// category it was logged under.
void capturar(QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
    gMensagens << QString::fromLatin1(ctx.category) + QStringLiteral(": ") + msg;
}

TEST(StateDoor, ChangesOnlyWhatItIsGivenLogsTheMoveAndWakesTheScheduler) {
    RecordingScheduler agenda;
    TVexa v;
    v.Numero = 7;
    v.scheduler = &agenda;
    QLoggingCategory::setFilterRules(QStringLiteral("zelvar.trace.debug=true"));
    gMensagens.clear();
    // The earlier handler is put back before the first expectation, and nothing in between can
    // return early, so later output does not end up in gMensagens.
    const QtMessageHandler anterior = qInstallMessageHandler(capturar);

    // Only the fields named in the braces are written. This is the one call that changes
    // EstadoAtual to a different value: the new terminal starts in ESTADO_CONECTAR, as the
    // expected log line shows.
    changeState(v, {.EstadoAtual = ESTADO_ESPERA,
                    .EstadoProximo = ESTADO_POLLING,
                    .EstadoAnterior = ESTADO_ENVIAR_PING_ONLINE});
    changeState(v, {.EstadoProximo = ESTADO_RECONECTAR});  // no move: nobody is woken
    changeState(v, ESTADO_ESPERA);                         // same state: woken, not logged
    requestVisit(v);

    qInstallMessageHandler(anterior);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(v.EstadoProximo, ESTADO_RECONECTAR);
    EXPECT_EQ(v.EstadoAnterior, ESTADO_ENVIAR_PING_ONLINE);
    // Three wakes from four calls: the real move, the entry into the state it was already in, and
    // the direct requestVisit. Writing only EstadoProximo adds none.
    EXPECT_EQ(agenda.pedidos, (QList<int>{7, 7, 7}));
    EXPECT_EQ(gMensagens, QStringList{"zelvar.trace: Vexa 7: ESTADO_CONECTAR -> ESTADO_ESPERA"});
}

TEST(StateDoor, NamesEveryStateAndSaysWhatIsNotOne) {
    EXPECT_STREQ(nomeEstado(ESTADO_POLLING), "ESTADO_POLLING");
    EXPECT_STREQ(nomeEstado(ESTADO_IDENTIFICACAO_RRD), "ESTADO_IDENTIFICACAO_RRD");
    // A number outside the table still gets a printable name made from the number, so a log line
    // can show a bad state without a lookup past the end.
    EXPECT_STREQ(nomeEstado(200), "ESTADO_200");
    for (int e = 0; e < ESTADO_COUNT; ++e)
        EXPECT_TRUE(QByteArray(nomeEstado(e)).startsWith("ESTADO_")) << e;
}

TEST(VisitSchedule, EachWaitingStateNamesTheMomentItsWaitEnds) {
    // Two time scales meet here. Ticks such as `agora` count seconds; `hoje` is a TDateTime, where
    // a second is one kOneSecond. tempoAguardaComando and TempoColetaNet are ticks, while the
    // TempoInicial fields, Temporizador and tempoRecolheCartao are TDateTime, so a value from one
    // scale means nothing on the other.
    const double agora = 1000;
    const TDateTime hoje = 46000.5;
    // preparar enters the state first and sets the times afterwards, because entering a state may
    // reset some of them and would wipe values set earlier.
    struct Caso {
        const char* nome;
        std::function<void(TVexa&)> preparar;
        double esperado;  // seconds after `agora`
    };
    const std::vector<Caso> casos = {
        {"reply wait runs 20 s from the send",
         [](TVexa& v) {
             changeState(v, ESTADO_ESPERA);
             // Sent at 995 with 20 s to answer, the wait ends at 1015, which is 15 s after
             // `agora`.
             v.tempoAguardaComando = 995;
         },
         15},
        {"reconnection probe goes out just after 15 s",
         [](TVexa& v) {
             changeState(v, ESTADO_RECONECTAR);
             // The extra millisecond in the expected value places the visit past the 15 s limit
             // instead of exactly on it.
             v.tempoAguardaComando = 1000;
         },
         15.001},
        {"polling waits for the keep-alive",
         [&](TVexa& v) {
             changeState(v, ESTADO_POLLING);
             v.TempoInicialPingOnLine = hoje - 2 * kOneSecond;
         },
         3},
        {"polling with a queued ticket is due now",
         [&](TVexa& v) {
             changeState(v, ESTADO_POLLING);
             v.TempoInicialPingOnLine = hoje;
             // The keep-alive alone would be a full 5 s away; the queued ticket overrides it.
             v.ListaDeBilhetesOnLine.Adicionar(TBilhete{});
         },
         0},
        {"polling with a PC reader looks at it often",
         [&](TVexa& v) {
             changeState(v, ESTADO_POLLING);
             v.TempoInicialPingOnLine = hoje;
             v.AutoOn = true;
             v.tempoAguardaComando = agora;  // the poll that just ran
         },
         kLeitorPcIntervaloSegundos},
        {"the PC reader's turn counts from the last poll, not from a second look",
         [&](TVexa& v) {
             changeState(v, ESTADO_POLLING);
             v.TempoInicialPingOnLine = hoje;
             v.AutoOn = true;
             // 0.15 s of the reader's interval is already spent, so only the rest remains. If the
             // interval restarted at each look, visits made for other reasons would keep pushing
             // the next poll back.
             v.tempoAguardaComando = agora - 0.15;
         },
         kLeitorPcIntervaloSegundos - 0.15},
        {"temporary message until its time is over",
         [&](TVexa& v) {
             changeState(v, ESTADO_AGUARDA_TEMPO_MENSAGEM);
             v.TempoInicialMensagem = hoje - kOneSecond;
             // Despite its name this is a TDateTime span, not a number of seconds, hence the
             // kOneSecond factor. Of its 3 s one has passed, leaving 2.
             v.SegundosMensagemBloqueio = 3 * kOneSecond;
         },
         2},
        {"count-driven collection waits 20 s for a promised ticket",
         [](TVexa& v) {
             changeState(v, ESTADO_COLETA_BILHETES_VEXA_ACESSO);
             v.QuantidadeBilhetesOff = 3;
             v.tempoAguardaComando = 990;
         },
         10},
        {"a ticket that came is acknowledged now",
         [](TVexa& v) {
             changeState(v, ESTADO_COLETA_BILHETES_VEXA_ACESSO);
             v.QuantidadeBilhetesOff = 3;
             // With the same times as the row before, 10 s of the wait would be left; the arrived
             // ticket makes the visit due at once.
             v.BilheteOff = true;
             v.tempoAguardaComando = 990;
         },
         0},
        {"time-driven collection until its window closes",
         [](TVexa& v) {
             changeState(v, ESTADO_COLETA_BILHETES_VEXA_NET);
             // The window closes 3 s after TempoColetaNet: 999 + 3 = 1002, so 2 s from `agora`.
             v.TempoColetaNet = 999;
         },
         2},
        {"rotation watch waits for its keep-alive",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORAR_GIRO_CATRACA);
             v.TempoInicialPingOnLine = hoje - 2 * kOneSecond;
         },
         3},
        {"rotation watch with a ticket is due now",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORAR_GIRO_CATRACA);
             v.TempoInicialPingOnLine = hoje;
             v.ListaDeBilhetesOnLine.Adicionar(TBilhete{});
         },
         0},
        {"ticket-taking wait waits for its keep-alive",
         [&](TVexa& v) {
             changeState(v, ESTADO_AGUARDAR_RETIRADA_TICKET);
             // Far more than five seconds have passed, yet the ping is not overdue, because only
             // the seconds part of the elapsed time counts.
             v.TempoInicialPingOnLine = hoje - 62 * kOneSecond;
         },
         3},
        {"red LED goes out a second after the refused message",
         [&](TVexa& v) {
             changeState(v, ESTADO_DESLIGAR_LED_VERMELHO);
             v.TempoInicialMensagem = hoje - 0.25 * kOneSecond;
         },
         0.75},
        {"red LED is due once its second has passed",
         [&](TVexa& v) {
             changeState(v, ESTADO_DESLIGAR_LED_VERMELHO);
             v.TempoInicialMensagem = hoje - 3 * kOneSecond;
         },
         0},
        {"red LED refused after its second is retried soon",
         [&](TVexa& v) {
             changeState(v, ESTADO_DESLIGAR_LED_VERMELHO);
             v.TempoInicialMensagem = hoje - 3 * kOneSecond;
             // The second is long over, so the due moment lies in the past. With a refusal already
             // counted the answer is the default revisit and not 0, which would bring the terminal
             // back with no pause between attempts.
             refusedSoFar(v, 1);
         },
         kRevisitaPadraoSegundos},
        {"urn watch pings when the seconds field reaches 3",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORA_URNA);
             v.TempoInicialPingOnLine = hoje - kOneSecond;
             // Two deadlines compete: the ping in 3 - 1 = 2 s and the card limit in about 7 - 1 =
             // 6 s. The earlier one wins.
             v.tempoRecolheCartao = hoje - kOneSecond;
         },
         2},
        {"urn watch gives up on the card 7 s after the urn opened",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORA_URNA);
             v.TempoInicialPingOnLine = hoje;
             // Here the card limit comes first: 7 - 6.5 = 0.5 s plus the millisecond, against 3 s
             // for the ping.
             v.tempoRecolheCartao = hoje - 6.5 * kOneSecond;
         },
         0.501},
        {"urn watch past its limit is due now",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORA_URNA);
             v.TempoInicialPingOnLine = hoje;
             // The limit passed 2 s ago; the result is held at `agora` and does not become a
             // moment in the past.
             v.tempoRecolheCartao = hoje - 9 * kOneSecond;
         },
         0},
        {"urn watch with a ticket is due now",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORA_URNA);
             v.TempoInicialPingOnLine = hoje;
             v.tempoRecolheCartao = hoje;
             v.ListaDeBilhetesOnLine.Adicionar(TBilhete{});
         },
         0},
        {"idle gate waits for its keep-alive",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORAR_EVENTO_SENSOR);
             v.AcionamentoIndex = Acionamento_Cancela;
             v.TempoInicialPingOnLine = hoje - 2 * kOneSecond;
         },
         3},
        {"gate with a passage under way waits for the gate's time",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORAR_EVENTO_SENSOR);
             v.AcionamentoIndex = Acionamento_Cancela;
             // A badge in DadosAcesso is what tells a passage under way from an idle gate. The
             // gate's 3 s then count from TempoInicialMensagem: 3 - 1 = 2 s plus the millisecond,
             // ahead of the 5 s keep-alive.
             v.DadosAcesso.Cracha = QStringLiteral("0000000000001001");
             v.Configuracao.TempoAcionamento1 = 3;
             v.TempoInicialMensagem = hoje - kOneSecond;
             v.TempoInicialPingOnLine = hoje;
         },
         2.001},
        {"gate's time restarts at each sensor of the passage",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORAR_EVENTO_SENSOR);
             v.AcionamentoIndex = Acionamento_Cancela;
             v.DadosAcesso.Cracha = QStringLiteral("0000000000001001");
             v.Configuracao.TempoAcionamento1 = 3;
             v.TempoInicialMensagem = hoje - 2 * kOneSecond;
             // Temporizador is later than TempoInicialMensagem, so the 3 s count from it: 3 - 0.5
             // = 2.5 s. Counting from the message would leave only 1 s and cut off a passage still
             // moving.
             v.Temporizador = hoje - 0.5 * kOneSecond;
             v.TempoInicialPingOnLine = hoje;
         },
         2.501},
        {"sensor watch of another terminal shows its online text at 10 s",
         [&](TVexa& v) {
             changeState(v, ESTADO_MONITORAR_EVENTO_SENSOR);
             v.Temporizador = hoje - 8 * kOneSecond;
             v.TempoInicialPingOnLine = hoje;
         },
         2},
        {"any other state is looked at again soon",
         [](TVexa& v) { changeState(v, ESTADO_RECEBER_RESPOSTA_BIO); }, kRevisitaPadraoSegundos},
    };
    for (const Caso& c : casos) {
        TVexa v;
        c.preparar(v);
        // Near and not equal: a double close to 46000 days has steps of roughly 0.6 microseconds,
        // so times built from kOneSecond carry rounding of that order.
        EXPECT_NEAR(nextVisitTick(v, true, agora, hoje) - agora, c.esperado, 1e-6) << c.nome;
    }
    // A stopped terminal gets no visit although a step exists. The second terminal shows the other
    // reason: the `false` argument says its state has no step, so only an event can move it.
    TVexa parado;
    parado.Parar = true;
    EXPECT_EQ(nextVisitTick(parado, true, agora, hoje), kNeverVisit);
    TVexa semPasso;
    changeState(semPasso, ESTADO_VALIDAR_ACESSO);
    EXPECT_EQ(nextVisitTick(semPasso, false, agora, hoje), kNeverVisit);
}

TEST(VisitSchedule, KeepAliveFallsDueWhenTheSecondsFieldReachesFive) {
    const TDateTime t0 = 46000.5;
    EXPECT_NEAR(segundosAtePing(t0, t0), 5.0, 1e-6);
    EXPECT_NEAR(segundosAtePing(t0, t0 + 4.25 * kOneSecond), 0.75, 1e-3);
    EXPECT_EQ(segundosAtePing(t0, t0 + 6 * kOneSecond), 0.0);
    // 1 min 2 s: the seconds field is 2, due at 1 min 5 s.
    EXPECT_NEAR(segundosAtePing(t0, t0 + 62 * kOneSecond), 3.0, 1e-3);
    // A start later than now, as after the clock is set back, counts as due at once, so the
    // terminal does not sit waiting for the clock to catch up.
    EXPECT_EQ(segundosAtePing(t0, t0 - kOneSecond), 0.0);
    // The moment it names is the moment the step agrees it is due.
    const TDateTime quando =
        t0 + 62 * kOneSecond + segundosAtePing(t0, t0 + 62 * kOneSecond) * kOneSecond;
    // If the named moment fell even slightly early, the visit would find nothing due and have to
    // be scheduled again.
    EXPECT_TRUE(pingVencido(t0, quando));
}

TEST(VisitLatency, PercentilesComeFromTheBucketsAndNeverExceedTheMaximum) {
    VisitLatency l;
    EXPECT_EQ(l.percentileMicros(0.99), 0);
    // Of 100 samples, 98 are 40, the 99th is 900 and the last 50,000. The median thus falls in the
    // bucket of 40 and the 0.99 percentile in that of 900. A bucket only gives a range, hence the
    // bounds; 1.0 returns the exact maximum.
    for (int i = 0; i < 98; ++i) l.record(40);
    l.record(900);
    l.record(50'000);
    EXPECT_EQ(l.count(), 100u);
    EXPECT_GE(l.percentileMicros(0.5), 40);
    EXPECT_LT(l.percentileMicros(0.5), 80);
    EXPECT_GE(l.percentileMicros(0.99), 900);
    EXPECT_LT(l.percentileMicros(0.99), 1500);
    EXPECT_EQ(l.percentileMicros(1.0), 50'000);
}

// Every state the built steps name, minus the states that have a step: where a terminal
// can end up and wait for an event only. A new step removes its state from this list; a
// step that names a new state without a step adds one. Either way the list is updated on
// purpose.
TEST(StepCoverage, StatesNamedByTheStepsThatHaveNoStepYet) {
    const StepTable passos = defaultStepTable();
    const QDir pasta(QStringLiteral(ZELVAR_SOURCE_DIR "/src/machine"));
    const QRegularExpression nome(QStringLiteral("\\bESTADO_[A-Z0-9_a-z]+\\b"));
    QSet<QString> nomesComPasso;
    for (int e = 0; e < ESTADO_COUNT; ++e)
        if (passos.temPasso(quint8(e))) nomesComPasso.insert(QString::fromLatin1(nomeEstado(e)));
    // The pattern also matches words that are not states, such as ESTADO_COUNT, so matches are
    // kept only if they are in this set of real names.
    QSet<QString> todos;
    for (int e = 0; e < ESTADO_COUNT; ++e) todos.insert(QString::fromLatin1(nomeEstado(e)));

    QSet<QString> semPasso;
    for (const QString& arquivo : pasta.entryList({QStringLiteral("*.cpp")})) {
        // The registration names the numbers the machine never enters, to say so: it is
        // no step.
        if (arquivo == QLatin1String("default_steps.cpp")) continue;
        QFile f(pasta.filePath(arquivo));
        // A file that cannot be read would only make the list shorter and let the test pass, so it
        // stops here.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << arquivo.toStdString();
        const QString texto = QString::fromUtf8(f.readAll());
        // The raw text is searched, so a state named only in a source comment counts as well.
        for (auto it = nome.globalMatch(texto); it.hasNext();) {
            const QString n = it.next().captured(0);
            if (todos.contains(n) && !nomesComPasso.contains(n)) semPasso.insert(n);
        }
    }
    // QSet has no fixed order; sorting keeps the failure text the same from run to run, with one
    // state name on each line.
    QStringList lista(semPasso.begin(), semPasso.end());
    lista.sort();
    EXPECT_EQ(lista.join(QLatin1Char('\n')).toStdString(), std::string())
        << "every state the steps name has a step";
}

}  // namespace
}  // namespace zelvar::test
