// The real server process is killed (SIGKILL) twice in the middle of a collection and
// started again; the simulated terminal, in this process, keeps its store across. Every
// stored ticket ends once in the history and once in the monthly file.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "dbadmin/fleet_export.h"
#include "sim/fleet_file.h"
#include "sim/sim_terminal.h"
#include "support/event_loop.h"
#include "support/paths.h"
#include "support/server_ports.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

constexpr int kTerminal = 2;  // count-driven
constexpr int kBilhetes = 260;

QDateTime quando(int i) {
    return QDateTime(QDate(2026, 1, 4), QTime(0, 0)).addSecs(60 * i);
}

class ServerProcess {
  public:
    explicit ServerProcess(QString home) : home_(std::move(home)) {}
    ~ServerProcess() { kill(); }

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
    // SIGKILL: no chance to finish anything.
    void kill() {
        if (!p_ || p_->state() == QProcess::NotRunning) return;
        p_->kill();
        p_->waitForFinished(10000);
    }

  private:
    QString home_;
    std::unique_ptr<QProcess> p_;
};

TEST(CollectionKillTest, ServerKilledMidCollectionLosesNothingAndWritesNothingTwice) {
    ensureApp();
    TestDatabase db(TestDatabase::Content::Demo);
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    quint16 porta = 0;
    {
        QTcpServer livre;
        ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
        porta = livre.serverPort();
    }
    ASSERT_TRUE(setServerPorts(db.open(), porta, freeLoopbackPort()));
    db.open().close();  // the server process opens the file alone
    QList<FleetTerminal> fleet;
    ASSERT_TRUE(readFleet(db.path(), fleet).ok);
    const sim::FleetParse parse = sim::parseFleet(formatFleet(fleet));
    std::unique_ptr<sim::SimTerminal> terminal;
    for (const sim::TerminalSpec& fleetEntry : parse.terminals)
        if (fleetEntry.numero == kTerminal)
            terminal = std::make_unique<sim::SimTerminal>(fleetEntry);
    ASSERT_TRUE(terminal);
    terminal->setReconnectDelayMs(200);
    for (int i = 0; i < kBilhetes; ++i)
        terminal->model().storeOfflineTicket(10, QStringLiteral("1001"), quando(i));

    QFile ini(QDir(home.path()).filePath(QStringLiteral("Portix.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
    ini.close();

    // The terminal proves the site key the server finds in its home.
    QFile chave(QDir(home.path()).filePath(QStringLiteral("site.key")));
    ASSERT_TRUE(chave.open(QIODevice::WriteOnly));
    chave.write("chave-de-teste\n");
    chave.close();
    terminal->setSiteKey("chave-de-teste");

    ServerProcess servidor(home.path());
    servidor.start();
    terminal->connectTo(QHostAddress::LocalHost, porta);

    int enviados = 0;
    QObject::connect(terminal.get(), &sim::SimTerminal::ticketSent,
                     [&](int, const QByteArray&) { ++enviados; });
    // Killed as a ticket leaves the terminal, or a few milliseconds later: before the
    // server read it, while it imports it, or after its import and before the answer.
    const QList<int> mortes = {30, 70, 110, 150, 190, 230};
    int proximaMorte = 0;
    QElapsedTimer total, desdeAMorte;
    total.start();
    QElapsedTimer semConexao;
    semConexao.start();
    while (!terminal->model().storedTickets().empty() && total.elapsed() < 90000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        terminal->tick();
        if (proximaMorte < mortes.size() && enviados >= mortes[proximaMorte]) {
            QElapsedTimer pausa;
            pausa.start();
            while (pausa.elapsed() < 2 * proximaMorte) QCoreApplication::processEvents();
            servidor.kill();
            servidor.start();
            ++proximaMorte;
        }
        // Keeps knocking while the server is not listening yet.
        if (terminal->model().connected())
            semConexao.restart();
        else if (semConexao.elapsed() > 1000) {
            terminal->comeBack();
            semConexao.restart();
        }
    }
    ASSERT_TRUE(terminal->model().storedTickets().empty())
        << terminal->model().storedTickets().size() << " left";
    EXPECT_EQ(proximaMorte, mortes.size());
    // The last answer has left the server; let it finish writing before it goes.
    QElapsedTimer fim;
    fim.start();
    while (fim.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    servidor.kill();

    QStringList esperado, linhasEsperadas;
    for (int i = 0; i < kBilhetes; ++i) {
        esperado << quando(i).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        linhasEsperadas << QStringLiteral("10;0000000000001001;%1;%2;E;L;")
                               .arg(kTerminal)
                               .arg(quando(i).toString(QStringLiteral("dd/MM/yyyy;hh:mm:ss")));
    }
    QStringList historico;
    {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(
            QStringLiteral("SELECT DATAHORA FROM HISTORICO WHERE ORIGEM = 'C' ORDER BY ACESSO")));
        while (q.next())
            historico << q.value(0).toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    EXPECT_EQ(historico, esperado);

    QStringList linhas;
    const QDir korvel(QDir(home.path()).filePath(QStringLiteral("Korvel")));
    for (const QString& nome : korvel.entryList({QStringLiteral("*Acessos.txt")})) {
        QFile f(korvel.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty()) linhas << QString::fromLatin1(l).remove(QLatin1Char('\r'));
    }
    EXPECT_EQ(linhas, linhasEsperadas);

    // What the server wrote is the service's alone; the monthly file its group's too.
    const auto modo = [](const QString& path) {
        return int(QFile::permissions(path) &
                   (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                    QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    };
    const int soDono = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QString& nome : korvel.entryList({QStringLiteral("*Acessos.txt")}))
        EXPECT_EQ(modo(korvel.filePath(nome)), soDono | int(QFileDevice::ReadGroup))
            << nome.toStdString();
    EXPECT_EQ(modo(QDir(home.path()).filePath(QStringLiteral("zelvar.ini"))), soDono);

    // How many tickets the restarted servers found sent again (depends on where the kills
    // fell; shown in the test report).
    QFile saida(QDir(home.path()).filePath("saida.txt"));
    const int reenvios =
        saida.open(QIODevice::ReadOnly) ? int(saida.readAll().count("reenviado")) : 0;
    ::testing::Test::RecordProperty("reenvios", reenvios);
}

}  // namespace
}  // namespace zelvar::test
