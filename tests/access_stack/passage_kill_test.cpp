// A real `zelvar` server process is killed (SIGKILL) or stopped (SIGTERM) a few
// milliseconds after a person turned the turnstile; the simulated terminal, in this
// process, is the one that turned. Then the server is started again (which writes what
// waited in its spool) and the history is read.
//
// - SIGKILL: nothing can be finished, so the guarantee is about what the terminal was
//   told: a rotation whose standard message (the passage shown over) reached the terminal
//   is in HISTORICO. The database is made slow to take a passage (~300 ms a row, as a
//   loaded server or a slow disk is), so every kill falls while its commit runs; then the
//   same rounds on the database as it is, where the message may come before the kill.
// - SIGTERM (and SIGINT, and the main application's command 1126): every rotation the
//   server received is recorded before it ends. The terminal
//   acknowledges the release late (as a busy terminal may), so the rotation waits, not yet
//   visited, on a terminal still waiting for that acknowledgement; and once the server is
//   frozen so the signal is there before it could even read the rotation.
//
// Time is the point here: the short real delays between the rotation and the signal are
// measured on the wall clock. Nothing waits for a protocol time-out.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <iostream>
#include <memory>

#include "access_stack.h"
#include "data/journal.h"
#include "data/journal_writer.h"
#include "slow_history.h"

namespace zelvar::test {
namespace {

constexpr int kTerminal = 1;  // entry only: Ana's entry is released by command 24
// Not a signal: the main application's command 1126 on the command port.
constexpr int kComando1126 = -1126;
const QString kCracha = QStringLiteral("0000000000001001");

class ServerProcess {
  public:
    explicit ServerProcess(QString home) : home_(std::move(home)) {}
    ~ServerProcess() { matar(); }

    void start() {
        p_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (env.value("ISC_USER").isEmpty()) env.insert("ISC_USER", "SYSDBA");
        p_->setProcessEnvironment(env);
        p_->setProcessChannelMode(QProcess::MergedChannels);
        p_->setStandardOutputFile(QDir(home_).filePath("saida.txt"), QIODevice::Append);
        p_->start(QDir(kBinDir).filePath("zelvar"), {"--home", home_, "--headless", "--start"});
        ASSERT_TRUE(p_->waitForStarted(10000));
    }
    bool rodando() const { return p_ && p_->state() != QProcess::NotRunning; }
    qint64 pid() const { return p_ ? p_->processId() : 0; }
    void sinal(int s) {
        if (rodando()) ::kill(pid_t(pid()), s);
    }
    // Connects to the server's command port (waiting until it listens).
    bool abrirComandos(quint16 porta) {
        for (int tentativa = 0; tentativa < 100; ++tentativa) {
            comandos_ = std::make_unique<QTcpSocket>();
            comandos_->connectToHost(QHostAddress::LocalHost, porta);
            if (comandos_->waitForConnected(200)) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }
    // What the main application does to close the server.
    void encerrarPorComando() {
        comandos_->write("1126\r");
        comandos_->flush();
    }
    int codigoDeSaida() const { return p_->exitCode(); }
    QProcess::ExitStatus comoSaiu() const { return p_->exitStatus(); }
    void matar() {
        if (!rodando()) return;
        sinal(SIGCONT);
        p_->kill();
        p_->waitForFinished(10000);
    }

  private:
    QString home_;
    std::unique_ptr<QProcess> p_;
    std::unique_ptr<QTcpSocket> comandos_;
};

enum class Modo {
    Atraso,            // the signal `atrasoMs` after the rotation left the terminal
    NaMensagemPadrao,  // the signal the moment the standard message reaches the terminal
    AntesDeLer,        // the signal while the server is frozen, before it read the rotation
};

struct Rodada {
    const char* nome;
    int sinal;
    Modo modo;
    int atrasoMs;
    bool ackAtrasado;   // the terminal acknowledges the release command late
    bool lento = true;  // the database takes ~300 ms over the passage (when made slow)
};

class PassageKillTest : public ::testing::Test {
  public:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        ASSERT_TRUE(home.isValid());
        {
            QTcpServer livre;
            ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
            porta = livre.serverPort();
        }
        {
            QTcpServer livre;
            ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
            portaComandos = livre.serverPort();
        }
        {
            // The command port is the main application's port plus one.
            QSqlQuery q(db.open());
            ASSERT_TRUE(q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = "
                                              "'%1', PORTACONTROLADOR = '%2'")
                                   .arg(porta)
                                   .arg(portaComandos - 1)));
        }
        QList<FleetTerminal> fleet;
        ASSERT_TRUE(readFleet(db.path(), fleet).ok);
        const sim::FleetParse parse = sim::parseFleet(formatFleet(fleet));
        for (const sim::TerminalSpec& entrada : parse.terminals)
            if (entrada.numero == kTerminal) terminal = std::make_unique<sim::SimTerminal>(entrada);
        ASSERT_TRUE(terminal);
        terminal->setReconnectDelayMs(100);
        terminal->setLateDelayMs(2000);
        terminal->setSiteKey("chave-de-teste");

        QFile ini(QDir(home.path()).filePath(QStringLiteral("Portix.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        QFile chave(QDir(home.path()).filePath(QStringLiteral("site.key")));
        ASSERT_TRUE(chave.open(QIODevice::WriteOnly));
        chave.write("chave-de-teste\n");
        chave.close();

        QObject::connect(terminal.get(), &sim::SimTerminal::commandHandled, terminal.get(),
                         [this](int, quint8 c) { aoComando(c); });
    }

    void aoComando(quint8 c) {
        if (c == CMD::CMD_FORMAS_ENTRADA) emOperacao = true;
        if (!visivel(c)) return;
        comandos.append(c);
        if (c != CMD::CMD_MENSAGEM_PADRAO) return;
        telas.append({terminal->model().displayLine1(), terminal->model().displayLine2()});
        // The released message has been acknowledged: what follows is answered late.
        if (std::exchange(atrasarAposMensagem, false)) terminal->setFault(sim::Fault::Late);
        if (girou) {
            ++mensagensAposGiro;
            if (std::exchange(matarNaMensagem, false)) servidor.sinal(SIGKILL);
        }
    }

    // Events and the terminal's own time until `done`; the terminal keeps knocking while
    // the server is not listening.
    bool eventos(const std::function<bool()>& done, int boundMs) {
        QElapsedTimer t, semConexao;
        t.start();
        semConexao.start();
        while (!done()) {
            if (t.elapsed() > boundMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            terminal->tick();
            if (terminal->model().connected())
                semConexao.restart();
            else if (semConexao.elapsed() > 300) {
                terminal->comeBack();
                semConexao.restart();
            }
        }
        return true;
    }

    void iniciarServidor() {
        emOperacao = false;
        servidor.start();
        if (!terminal->model().connected() && !conectado) {
            terminal->connectTo(QHostAddress::LocalHost, porta);
            conectado = true;
        }
        ASSERT_TRUE(eventos([&] { return emOperacao && terminal->model().online(); }, 30000))
            << "the terminal never reached polling";
        telaInicial = {terminal->model().displayLine1(), terminal->model().displayLine2()};
    }

    // The slow trigger, when the test made one, on or off; only while no server runs.
    void historicoLento(bool lento) {
        if (!gatilhoLento) return;
        {
            QSqlQuery q(db.open());
            EXPECT_TRUE(q.exec(QStringLiteral("ALTER TRIGGER TESTE_HISTORICO_LENTO %1")
                                   .arg(lento ? "ACTIVE" : "INACTIVE")));
        }
        db.open().close();
    }

    // Rotations of Ana on terminal 1 kept for good: committed, or in the server's spool.
    // Only while no server runs (the embedded database is the server's alone).
    int duraveis() {
        int n = 0;
        {
            QSqlQuery q(db.open());
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO WHERE ORIGEM = 'T' "
                                              "AND ESTADO = 'L' AND CRACHA = '%1' AND "
                                              "TERMINAL = %2")
                                   .arg(kCracha)
                                   .arg(kTerminal)));
            if (q.next()) n = q.value(0).toInt();
        }
        db.open().close();
        return n + passagensSoNoDiario();
    }
    // Passages of the badge synced in the server's journal and not yet in the database
    // (beyond the key stored with the last group written): the next start writes them.
    int passagensSoNoDiario() {
        SpoolKey escrito;
        {
            QSqlQuery q(db.open());
            if (q.exec(QStringLiteral("SELECT BILHETE FROM BILHETES_COLETADOS WHERE TERMINAL = %1")
                           .arg(JournalWriter::kPassageMark)) &&
                q.next())
                escrito = SpoolKey::fromText(
                    QString::fromLatin1(QByteArray::fromHex(q.value(0).toString().toLatin1())));
        }
        db.open().close();
        QFile diario(QDir(home.path()).filePath(QStringLiteral("journal.jsonl")));
        if (!diario.open(QIODevice::ReadOnly)) return 0;
        int n = 0;
        for (const QByteArray& l : diario.readAll().split('\n')) {
            const std::optional<JournalRecord> r = JournalRecord::fromLine(l);
            n += r && r->lane == JournalLane::Passage && r->row && r->row->cracha == kCracha &&
                 !r->key.coveredBy(escrito);
        }
        return n;
    }

    // One passage and one signal; returns whether the standard message reached the
    // terminal. The server is running when called and stopped when it returns.
    void rodada(const Rodada& r, bool* mostrou) {
        comandos.clear();
        telas.clear();
        girou = false;
        mensagensAposGiro = 0;
        if (r.sinal == kComando1126) {
            ASSERT_TRUE(servidor.abrirComandos(portaComandos));
        }
        atrasarAposMensagem = r.ackAtrasado;
        ASSERT_EQ(terminal->model().read(QStringLiteral("1001"), 1), QString());
        terminal->flush();
        ASSERT_TRUE(eventos([&] { return terminal->model().released(); }, 10000));

        if (r.modo == Modo::AntesDeLer) servidor.sinal(SIGSTOP);
        girou = true;
        matarNaMensagem = r.modo == Modo::NaMensagemPadrao;
        ASSERT_EQ(terminal->model().pass(), QString());
        terminal->flush();
        terminal->endpoint().flushNow();  // the rotation has left the terminal: time 0
        QElapsedTimer desde;
        desde.start();
        if (r.modo == Modo::Atraso) {
            while (desde.nsecsElapsed() < qint64(r.atrasoMs) * 1'000'000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (r.sinal == kComando1126)
                servidor.encerrarPorComando();
            else
                servidor.sinal(r.sinal);
        } else if (r.modo == Modo::AntesDeLer) {
            servidor.sinal(r.sinal);
            servidor.sinal(SIGCONT);
        }
        ASSERT_TRUE(eventos([&] { return !servidor.rodando(); }, 20000));
        // Whatever the server sent before it ended is read by the terminal.
        eventos([] { return false; }, 300);
        terminal->setFault(sim::Fault::None);
        matarNaMensagem = false;
        *mostrou = mensagensAposGiro > 0;
    }

    TestDatabase db{TestDatabase::Content::Demo};
    QTemporaryDir home;
    quint16 porta = 0;
    quint16 portaComandos = 0;
    std::unique_ptr<sim::SimTerminal> terminal;
    ServerProcess servidor{home.path()};
    bool conectado = false;
    bool gatilhoLento = false;
    bool emOperacao = false;
    bool girou = false;
    bool atrasarAposMensagem = false;
    bool matarNaMensagem = false;
    int mensagensAposGiro = 0;
    QList<int> comandos;  // visible commands since the read
    QList<Tela> telas;    // the display after each message since the read
    Tela telaInicial;
};

// Runs every round of `rodadas` on one site, checking each; `guardado` says whether the
// round's rotation must be in the history given whether the terminal was told.
void executar(PassageKillTest& t, const QList<Rodada>& rodadas,
              const std::function<bool(bool mostrou)>& guardado,
              const std::function<void(const Rodada&)>& conferirSaida) {
    int antes = t.duraveis();
    std::cout << "| caso | sinal | mensagem padrão no terminal | passagem guardada |\n";
    for (const Rodada& r : rodadas) {
        SCOPED_TRACE(r.nome);
        t.historicoLento(r.lento);
        t.iniciarServidor();
        if (::testing::Test::HasFatalFailure()) return;
        bool mostrou = false;
        t.rodada(r, &mostrou);
        if (::testing::Test::HasFatalFailure()) return;
        conferirSaida(r);
        const int depois = t.duraveis();
        const char* como = r.sinal == SIGKILL   ? "SIGKILL"
                           : r.sinal == SIGTERM ? "SIGTERM"
                           : r.sinal == SIGINT  ? "SIGINT"
                                                : "comando 1126";
        std::cout << "| " << r.nome << " | " << como << " | " << (mostrou ? "sim" : "não") << " | "
                  << (depois - antes) << " |\n";
        EXPECT_LE(depois, antes + 1) << "a passage recorded twice";
        if (guardado(mostrou)) {
            EXPECT_EQ(depois, antes + 1)
                << "a passage lost (standard message shown: " << mostrou << ")";
        }
        // What the terminal received and showed: the released message and the release, and
        // the standard message only after them.
        // Ana's released message (her personal message while it is valid) before it.
        const Tela liberada = t.telas.value(0);
        EXPECT_NE(liberada, t.telaInicial);
        EXPECT_TRUE(liberada.second.trimmed() == QLatin1String("ANA") ||
                    liberada.second.trimmed() == QLatin1String("ENTRADA LIBERADA"))
            << liberada.second.toStdString();
        QList<int> esperados = {CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_LIBERA_CATRACA_SENTIDO2};
        QList<Tela> telasEsperadas = {liberada};
        if (mostrou) {
            esperados << CMD::CMD_MENSAGEM_PADRAO;
            telasEsperadas << t.telaInicial;
        }
        EXPECT_EQ(t.comandos, esperados);
        EXPECT_EQ(t.telas, telasEsperadas);
        EXPECT_EQ(t.terminal->model().displayLine1(), telasEsperadas.last().first);
        antes = depois;
    }
    // A last start writes what waited in the journal; a clean stop after it.
    t.iniciarServidor();
    t.servidor.sinal(SIGTERM);
    ASSERT_TRUE(t.eventos([&] { return !t.servidor.rodando(); }, 20000));
    EXPECT_EQ(t.passagensSoNoDiario(), 0);
    EXPECT_EQ(t.duraveis(), antes);
}

TEST_F(PassageKillTest, KilledAfterARotationNoPassageShownOverIsLost) {
    {
        QString erro;
        ASSERT_TRUE(tornarHistoricoLento(db.open(), 300, &erro)) << erro.toStdString();
        db.open().close();
        gatilhoLento = true;
    }
    const QList<Rodada> rodadas = {
        {"SIGKILL 0 ms após o giro", SIGKILL, Modo::Atraso, 0, false},
        {"SIGKILL 1 ms após o giro", SIGKILL, Modo::Atraso, 1, false},
        {"SIGKILL 2 ms após o giro", SIGKILL, Modo::Atraso, 2, false},
        {"SIGKILL 5 ms após o giro", SIGKILL, Modo::Atraso, 5, false},
        {"SIGKILL 10 ms após o giro", SIGKILL, Modo::Atraso, 10, false},
        {"SIGKILL quando a mensagem padrão chega", SIGKILL, Modo::NaMensagemPadrao, 0, false},
        // The same on a database that commits at once: the message may arrive before the
        // kill, and then its passage is there.
        {"SIGKILL 0 ms após o giro, banco rápido", SIGKILL, Modo::Atraso, 0, false, false},
        {"SIGKILL 1 ms após o giro, banco rápido", SIGKILL, Modo::Atraso, 1, false, false},
        {"SIGKILL 2 ms após o giro, banco rápido", SIGKILL, Modo::Atraso, 2, false, false},
        {"SIGKILL 5 ms após o giro, banco rápido", SIGKILL, Modo::Atraso, 5, false, false},
        {"SIGKILL 10 ms após o giro, banco rápido", SIGKILL, Modo::Atraso, 10, false, false},
        {"SIGKILL quando a mensagem padrão chega, banco rápido", SIGKILL, Modo::NaMensagemPadrao, 0,
         false, false},
    };
    executar(
        *this, rodadas, [](bool mostrou) { return mostrou; },
        [&](const Rodada& r) { EXPECT_EQ(servidor.comoSaiu(), QProcess::CrashExit) << r.nome; });
}

TEST_F(PassageKillTest, StoppedAfterARotationEveryRotationReceivedIsRecorded) {
    const QList<Rodada> rodadas = {
        {"SIGTERM 0 ms após o giro", SIGTERM, Modo::Atraso, 0, true},
        {"SIGTERM 1 ms após o giro", SIGTERM, Modo::Atraso, 1, true},
        {"SIGTERM 2 ms após o giro", SIGTERM, Modo::Atraso, 2, true},
        {"SIGTERM 5 ms após o giro", SIGTERM, Modo::Atraso, 5, true},
        {"SIGTERM 10 ms após o giro", SIGTERM, Modo::Atraso, 10, true},
        {"SIGTERM antes de o servidor ler o giro", SIGTERM, Modo::AntesDeLer, 0, false},
        // Ctrl-C and the main application's command 1126 stop it the same way.
        {"SIGINT 2 ms após o giro", SIGINT, Modo::Atraso, 2, true},
        {"comando 1126 2 ms após o giro", kComando1126, Modo::Atraso, 2, true},
        {"SIGINT antes de o servidor ler o giro", SIGINT, Modo::AntesDeLer, 0, false},
    };
    executar(
        *this, rodadas, [](bool) { return true; },
        [&](const Rodada& r) {
            EXPECT_EQ(servidor.comoSaiu(), QProcess::NormalExit) << r.nome;
            EXPECT_EQ(servidor.codigoDeSaida(), 0) << r.nome;
        });
}

}  // namespace
}  // namespace zelvar::test
