// The real server program with its health port, the demo fleet connected: both endpoints
// read over HTTP while it runs, a read decided and released, and the port on loopback
// only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

#include "common/command_line.h"
#include "dbadmin/fleet_export.h"
#include "sim/fleet_file.h"
#include "sim/sim_terminal.h"
#include "support/event_loop.h"
#include "support/paths.h"
#include "support/server_ports.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// Listens on port 0 so that the system picks a free port, and gives the port back when livre goes
// out of scope, so that the server can bind it. Returns 0 when listening fails.
quint16 portaLivre() {
    QTcpServer livre;
    if (!livre.listen(QHostAddress::LocalHost, 0)) return 0;
    return livre.serverPort();
}

struct Resposta {
    int status = 0;
    QByteArray tipo;
    QByteArray corpo;
};

// A blocking GET made by running the event loop until the reply is finished or 5 s have passed.
// The simulated terminals live in this same process, so their sockets are served during the wait.
// Without an HTTP answer the status stays 0, which no check here takes for success.
Resposta get(quint16 porta, const QString& caminho) {
    static QNetworkAccessManager rede;
    QNetworkReply* r = rede.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(porta).arg(caminho))));
    QElapsedTimer t;
    t.start();
    while (!r->isFinished() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Resposta out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.tipo = r->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.corpo = r->readAll();
    r->deleteLater();
    return out;
}

// The value of a sample line `nome` ("name{labels}") in a metrics text; -1 when absent.
double amostra(const QByteArray& texto, const QString& nome) {
    // The space after the name belongs to the match: without it "zelvar_terminals" would also find
    // "zelvar_terminals_online". For "zelvar_passages_total 1" the name has 21 characters, so the
    // value is read from position 22.
    for (const QByteArray& l : texto.split('\n'))
        if (l.startsWith(nome.toUtf8() + ' ')) return l.mid(nome.toUtf8().size() + 1).toDouble();
    return -1;
}

bool escrever(const QString& caminho, const QByteArray& texto) {
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(texto) == texto.size();
}

// The server's home: its database, its health port, and the site key the terminals prove.
bool prepararCasa(const QString& home, const QString& banco, quint16 portaSaude) {
    const QDir d(home);
    return escrever(d.filePath(QStringLiteral("Portix.ini")),
                    "[Config_BD]\nStringConexao=" + banco.toUtf8() + "\n") &&
           escrever(d.filePath(QStringLiteral("zelvar.ini")),
                    "[Health]\nPort=" + QByteArray::number(portaSaude) + "\n") &&
           escrever(d.filePath(QStringLiteral("site.key")), "chave-de-teste\n");
}

// Runs the server program as a child process on the given home. The destructor asks it to end and
// kills it after 10 s, so a test that fails halfway leaves no server behind.
class Servidor {
  public:
    explicit Servidor(QString home) : home_(std::move(home)) {}
    ~Servidor() {
        if (p_.state() != QProcess::NotRunning) {
            p_.terminate();
            if (!p_.waitForFinished(10000)) p_.kill();
        }
    }
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A user already set in the environment is kept; only a missing or empty one is filled in.
        if (env.value("ISC_USER").isEmpty()) env.insert("ISC_USER", "SYSDBA");
        p_.setProcessEnvironment(env);
        // Errors and normal output share one file, which saida() can read while the process still
        // runs. Writing to a file also means that nobody has to drain a pipe to keep the server
        // going.
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.setStandardOutputFile(QDir(home_).filePath("saida.txt"));
        p_.start(QDir(kBinDir).filePath("zelvar"), {"--home", home_, "--headless", "--start"});
        return p_.waitForStarted(10000);
    }
    QString saida() const {
        QFile f(QDir(home_).filePath("saida.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

  private:
    QString home_;
    QProcess p_;
};

TEST(HealthEndpoints, ShowTheRunningFleetAndADecisionOverLoopbackHttp) {
    ensureApp();
    TestDatabase db(TestDatabase::Content::Demo);
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const quint16 portaTerminais = portaLivre();
    const quint16 portaSaude = portaLivre();
    ASSERT_TRUE(setServerPorts(db.open(), portaTerminais, freeLoopbackPort()));
    db.open().close();  // the server process opens the file alone
    QList<FleetTerminal> fleet;
    ASSERT_TRUE(readFleet(db.path(), fleet).ok);
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;
    sim::SimTerminal* catraca = nullptr;
    for (const sim::TerminalSpec& entrada : sim::parseFleet(formatFleet(fleet)).terminals) {
        sims.push_back(std::make_unique<sim::SimTerminal>(entrada));
        sims.back()->setReconnectDelayMs(200);
        if (entrada.numero == 2) catraca = sims.back().get();  // the demo's two-way turnstile
    }
    ASSERT_TRUE(catraca);
    const int frota = int(sims.size());

    ASSERT_TRUE(prepararCasa(home.path(), db.path(), portaSaude));
    for (auto& s : sims) s->setSiteKey("chave-de-teste");

    // Whole seconds: the system gives the boot time to the second.
    const qint64 antesDaPartida = QDateTime::currentSecsSinceEpoch() - 1;
    Servidor servidor(home.path());
    ASSERT_TRUE(servidor.start());
    for (auto& s : sims) s->connectTo(QHostAddress::LocalHost, portaTerminais);

    // Until every terminal of the fleet is online, as /health tells it.
    QJsonObject saude;
    Resposta r;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        for (auto& s : sims) s->tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        r = get(portaSaude, QStringLiteral("/health"));
        saude = QJsonDocument::fromJson(r.corpo).object();
        const bool todos = std::all_of(sims.begin(), sims.end(),
                                       [](const auto& s) { return s->model().online(); });
        if (todos && saude.value(QStringLiteral("online")).toInt() == frota) break;
        for (auto& s : sims)
            if (!s->model().connected()) s->comeBack();
    }
    ASSERT_EQ(saude.value(QStringLiteral("online")).toInt(), frota)
        << servidor.saida().toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.tipo.startsWith("application/json")) << r.tipo.toStdString();
    EXPECT_EQ(saude.value(QStringLiteral("status")).toString(), QLatin1String("ok"));
    EXPECT_TRUE(saude.value(QStringLiteral("communicating")).toBool());
    EXPECT_EQ(saude.value(QStringLiteral("terminals")).toInt(), frota);

    // A valid badge on the turnstile: decided, released, and the person passes.
    const auto ateMetrica = [&](const QString& nome, double minimo) {
        QElapsedTimer espera;
        espera.start();
        while (espera.elapsed() < 20000) {
            for (auto& s : sims) s->tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            r = get(portaSaude, QStringLiteral("/metrics"));
            if (amostra(r.corpo, nome) >= minimo) return true;
        }
        return false;
    };
    ASSERT_EQ(catraca->model().read(QStringLiteral("1001"), 1), QString());
    catraca->flush();
    ASSERT_TRUE(ateMetrica(QStringLiteral("zelvar_read_to_release_seconds_count"), 1))
        << r.corpo.toStdString();
    EXPECT_EQ(amostra(r.corpo, QStringLiteral("zelvar_decisions_total{result=\"0\"}")), 1);
    EXPECT_FALSE(catraca->model().releasedSense().isEmpty());
    ASSERT_EQ(catraca->model().pass(), QString());
    catraca->flush();
    ASSERT_TRUE(ateMetrica(QStringLiteral("zelvar_passages_total"), 1)) << r.corpo.toStdString();

    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.tipo.startsWith("text/plain; version=0.0.4")) << r.tipo.toStdString();
    EXPECT_EQ(amostra(r.corpo, QStringLiteral("zelvar_terminals_online")), frota);
    EXPECT_EQ(amostra(r.corpo, QStringLiteral("zelvar_database_connected")), 1);
    EXPECT_EQ(amostra(r.corpo, QStringLiteral("zelvar_communicating")), 1);
    double porEstado = 0;
    for (const QByteArray& l : r.corpo.split('\n'))
        if (l.startsWith("zelvar_terminals_by_state{")) porEstado += l.split(' ').last().toDouble();
    EXPECT_EQ(porEstado, frota);
    EXPECT_GT(amostra(r.corpo, QStringLiteral("zelvar_database_call_seconds_count")), 0);
    EXPECT_EQ(amostra(r.corpo, QStringLiteral("zelvar_journal_failing")), 0);
    // Which build answers: the version every program and the package say.
    EXPECT_EQ(
        amostra(r.corpo, QStringLiteral("zelvar_build_info{version=\"%1\"}").arg(productVersion())),
        1)
        << r.corpo.toStdString();
    // The process as the system sees it: it started after the test asked for it, has
    // spent CPU on the fleet, holds memory and the fleet's sockets.
    const double partida = amostra(r.corpo, QStringLiteral("process_start_time_seconds"));
    EXPECT_GE(partida, double(antesDaPartida)) << r.corpo.toStdString();
    EXPECT_LE(partida, double(QDateTime::currentSecsSinceEpoch() + 1)) << r.corpo.toStdString();
    EXPECT_GT(amostra(r.corpo, QStringLiteral("process_cpu_seconds_total")), 0);
    EXPECT_GT(amostra(r.corpo, QStringLiteral("process_resident_memory_bytes")), 1 << 20);
    EXPECT_GT(amostra(r.corpo, QStringLiteral("process_open_fds")), frota);
    EXPECT_TRUE(r.corpo.contains("# TYPE process_cpu_seconds_total counter\n"));
    // Rates are the query's, over the counters: no gauge says one.
    EXPECT_FALSE(r.corpo.contains("_per_second")) << r.corpo.toStdString();

    EXPECT_EQ(get(portaSaude, QStringLiteral("/nada")).status, 404);

    // Loopback only: no other address of this machine answers on the port.
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        QTcpSocket s;
        s.connectToHost(a, portaSaude);
        EXPECT_FALSE(s.waitForConnected(2000)) << a.toString().toStdString();
    }
}

// A site where most terminals never connect and a bound bites, as the operations guide's
// alerts see it: online counts only the three connected, every labelled counter has its
// series from the start and grows when its bound bites, and alive and ready answer apart
// (ready no more once communication is stopped, alive all the same).
TEST(HealthEndpoints, ThreeOfTenConnectedABoundBitesAndReadinessApartFromLiveness) {
    ensureApp();
    TestDatabase db(TestDatabase::Content::Demo);
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const quint16 portaTerminais = portaLivre();
    const quint16 portaSaude = portaLivre();
    // The command port is PORTACONTROLADOR + 1.
    quint16 portaComandos = 0;
    while (portaComandos < 2) portaComandos = portaLivre();
    {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '%1', "
                                          "PORTACONTROLADOR = '%2', IPCONTROLADOR = '127.0.0.1'")
                               .arg(portaTerminais)
                               .arg(portaComandos - 1)));
    }
    db.open().close();
    QList<FleetTerminal> fleet;
    ASSERT_TRUE(readFleet(db.path(), fleet).ok);
    const QList<sim::TerminalSpec> todos = sim::parseFleet(formatFleet(fleet)).terminals;
    ASSERT_EQ(todos.size(), 10);
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;
    for (const sim::TerminalSpec& entrada : todos) {
        if (entrada.numero > 3) continue;  // seven terminals never connect
        sims.push_back(std::make_unique<sim::SimTerminal>(entrada));
        sims.back()->setReconnectDelayMs(200);
        sims.back()->setSiteKey("chave-de-teste");
    }
    ASSERT_EQ(sims.size(), 3u);

    ASSERT_TRUE(prepararCasa(home.path(), db.path(), portaSaude));

    Servidor servidor(home.path());
    ASSERT_TRUE(servidor.start());
    for (auto& s : sims) s->connectTo(QHostAddress::LocalHost, portaTerminais);
    const auto girar = [&] {
        for (auto& s : sims) s->tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const auto ate = [&](const std::function<bool()>& feito) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            girar();
            if (feito()) return true;
        }
        return false;
    };

    // Until the three are online on their side and the server is ready.
    QJsonObject saude;
    ASSERT_TRUE(ate([&] {
        for (auto& s : sims)
            if (!s->model().online()) {
                if (!s->model().connected()) s->comeBack();
                return false;
            }
        saude = QJsonDocument::fromJson(get(portaSaude, QStringLiteral("/health")).corpo).object();
        return saude.value(QStringLiteral("ready")).toBool();
    })) << servidor.saida().toStdString();
    // The three count once the server has them polling (a moment after they see themselves
    // online); the seven others never connect.
    ate([&] {
        saude = QJsonDocument::fromJson(get(portaSaude, QStringLiteral("/health")).corpo).object();
        return saude.value(QStringLiteral("online")).toInt() >= 3;
    });
    for (int i = 0; i < 20; ++i) girar();
    saude = QJsonDocument::fromJson(get(portaSaude, QStringLiteral("/health")).corpo).object();
    EXPECT_EQ(saude.value(QStringLiteral("terminals")).toInt(), 10);
    EXPECT_EQ(saude.value(QStringLiteral("online")).toInt(), 3) << servidor.saida().toStdString();
    EXPECT_TRUE(saude.value(QStringLiteral("live")).toBool());
    EXPECT_EQ(saude.value(QStringLiteral("status")).toString(), QLatin1String("ok"));
    EXPECT_EQ(get(portaSaude, QStringLiteral("/health/live")).status, 200);
    EXPECT_EQ(get(portaSaude, QStringLiteral("/health/ready")).status, 200);

    Resposta m = get(portaSaude, QStringLiteral("/metrics"));
    // The guide's alert "online below the roster for long" fires; the database one does not.
    EXPECT_EQ(amostra(m.corpo, QStringLiteral("zelvar_terminals")), 10);
    EXPECT_EQ(amostra(m.corpo, QStringLiteral("zelvar_terminals_online")), 3);
    EXPECT_EQ(amostra(m.corpo, QStringLiteral("zelvar_database_connected")), 1);
    EXPECT_EQ(amostra(m.corpo, QStringLiteral("zelvar_ready")), 1);
    // Every labelled counter has its series before its first event.
    for (const char* limite : {"sessions", "buffered", "identify", "frame", "clients"})
        EXPECT_EQ(
            amostra(
                m.corpo,
                QStringLiteral("zelvar_bound_hits_total{bound=\"%1\"}").arg(QLatin1String(limite))),
            0)
            << limite << "\n"
            << m.corpo.toStdString();
    EXPECT_EQ(amostra(m.corpo, QStringLiteral("zelvar_decisions_total{result=\"0\"}")), 0);
    EXPECT_EQ(amostra(m.corpo, QStringLiteral("zelvar_decisions_total{result=\"99\"}")), 0);

    // More connections than the terminal port holds (the roster and a margin of 8): the
    // oldest that never said who it is are closed, and the bound's counter grows.
    std::vector<std::unique_ptr<QTcpSocket>> intrusos;
    for (int i = 0; i < 20; ++i) {
        intrusos.push_back(std::make_unique<QTcpSocket>());
        intrusos.back()->connectToHost(QHostAddress::LocalHost, portaTerminais);
    }
    ASSERT_TRUE(ate([&] {
        m = get(portaSaude, QStringLiteral("/metrics"));
        return amostra(m.corpo, QStringLiteral("zelvar_bound_hits_total{bound=\"sessions\"}")) >= 1;
    })) << m.corpo.toStdString();
    intrusos.clear();
    // The three connected terminals were not among those closed.
    for (int i = 0; i < 20; ++i) girar();
    EXPECT_EQ(amostra(get(portaSaude, QStringLiteral("/metrics")).corpo,
                      QStringLiteral("zelvar_terminals_online")),
              3);

    // Communication stopped by the main application: alive, no longer ready, nobody online.
    QTcpSocket comandos;
    comandos.connectToHost(QHostAddress::LocalHost, portaComandos);
    ASSERT_TRUE(ate([&] { return comandos.state() == QAbstractSocket::ConnectedState; }));
    comandos.write("1\r");
    comandos.flush();
    Resposta pronto;
    ASSERT_TRUE(ate([&] {
        pronto = get(portaSaude, QStringLiteral("/health/ready"));
        return pronto.status == 503;
    })) << pronto.corpo.toStdString();
    EXPECT_FALSE(QJsonDocument::fromJson(pronto.corpo).object().value("communicating").toBool());
    EXPECT_EQ(get(portaSaude, QStringLiteral("/health/live")).status, 200);
    saude = QJsonDocument::fromJson(get(portaSaude, QStringLiteral("/health")).corpo).object();
    EXPECT_FALSE(saude.value(QStringLiteral("ready")).toBool());
    EXPECT_EQ(saude.value(QStringLiteral("online")).toInt(), 0);
}

}  // namespace
}  // namespace zelvar::test
