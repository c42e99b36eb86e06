#include "support/firebird_server.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <signal.h>

namespace zelvar::test {
namespace {

const QStringList kServerPrograms = {"/usr/sbin/firebird", "/usr/lib/firebird/3.0/bin/firebird",
                                     "/opt/firebird/bin/firebird"};

QString findServer() {
    for (const QString& p : kServerPrograms)
        if (QFileInfo(p).isExecutable()) return p;
    return {};
}

// The installed engine's own root: its character sets (intl) and messages, which a
// server started from another root folder still needs.
QString installedRoot() {
    QStringList candidates;
    for (const QString& arch :
         QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates << QStringLiteral("/usr/lib/%1/firebird/3.0").arg(arch);
    candidates << QStringLiteral("/usr/lib/firebird/3.0") << QStringLiteral("/opt/firebird");
    for (const QString& c : candidates)
        if (QFileInfo::exists(c + QStringLiteral("/intl/fbintl.conf"))) return c;
    return {};
}

// A port nobody listens on now; the server takes it a moment later.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

}  // namespace

PrivateFirebirdServer::PrivateFirebirdServer() : program_(findServer()) {
    if (program_.isEmpty())
        error_ = QStringLiteral("servidor Firebird 3 não instalado (pacote firebird3.0-server)");
}

PrivateFirebirdServer::~PrivateFirebirdServer() {
    stop();
}

QString PrivateFirebirdServer::databaseFolder() const {
    return QDir(dir_.path()).filePath(QStringLiteral("db"));
}

QString PrivateFirebirdServer::location(const QString& fileName) const {
    return QStringLiteral("127.0.0.1/%1:%2")
        .arg(port_)
        .arg(QDir(databaseFolder()).filePath(fileName));
}

QProcessEnvironment PrivateFirebirdServer::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    env.insert(QStringLiteral("ISC_USER"), user());
    env.insert(QStringLiteral("ISC_PASSWORD"), password_);
    return env;
}

QProcessEnvironment PrivateFirebirdServer::serverEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server reads firebird.conf, databases.conf and plugins.conf from its root
    // folder and keeps its lock files in its own folder, apart from any other engine.
    env.insert(QStringLiteral("FIREBIRD"), dir_.path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), QDir(dir_.path()).filePath(QStringLiteral("lock")));
    env.insert(QStringLiteral("FIREBIRD_TMP"), dir_.path());
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    return env;
}

bool PrivateFirebirdServer::runIsql(const QString& script, const QStringList& args) {
    QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) isql = QStandardPaths::findExecutable(QStringLiteral("isql"));
    if (isql.isEmpty()) {
        error_ = QStringLiteral("isql-fb não encontrado");
        return false;
    }
    QProcess p;
    p.setProcessEnvironment(serverEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(isql, QStringList{QStringLiteral("-q"), QStringLiteral("-b")} + args);
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("isql-fb falhou: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool PrivateFirebirdServer::prepare() {
    if (!dir_.isValid()) {
        error_ = dir_.errorString();
        return false;
    }
    const QDir root(dir_.path());
    if (!root.mkpath(QStringLiteral("lock")) || !root.mkpath(QStringLiteral("db"))) {
        error_ = QStringLiteral("não foi possível criar as pastas em ") + root.path();
        return false;
    }
    port_ = freePort();
    password_ = QUuid::createUuid().toString(QUuid::Id128).left(20);
    const QString security = root.filePath(QStringLiteral("security3.fdb"));
    const QString conf = QStringLiteral(
                             "RemoteServicePort = %1\n"
                             "RemoteBindAddress = 127.0.0.1\n"
                             "ServerMode = Super\n"
                             "SecurityDatabase = %2\n")
                             .arg(port_)
                             .arg(security);
    if (port_ == 0 || !writeText(root.filePath(QStringLiteral("firebird.conf")), conf) ||
        !writeText(root.filePath(QStringLiteral("databases.conf")),
                   QStringLiteral("security.db = %1\n").arg(security)) ||
        !writeText(root.filePath(QStringLiteral("plugins.conf")), QString())) {
        error_ = QStringLiteral("não foi possível configurar o servidor em ") + root.path();
        return false;
    }
    // Copies, not links: the engine does not load a character-set module through a link.
    const QString installed = installedRoot();
    const QStringList copies = {QStringLiteral("intl/libfbintl.so"),
                                QStringLiteral("intl/fbintl.conf"), QStringLiteral("firebird.msg")};
    if (installed.isEmpty() || !root.mkpath(QStringLiteral("intl"))) {
        error_ = QStringLiteral("pasta do Firebird instalado (intl/fbintl.conf) não encontrada");
        return false;
    }
    for (const QString& file : copies)
        if (!QFile::copy(QDir(installed).filePath(file), root.filePath(file))) {
            error_ = QStringLiteral("não foi possível copiar %1/%2").arg(installed, file);
            return false;
        }
    // The security database is created and given its SYSDBA through the embedded engine,
    // before the server runs.
    if (!runIsql(QStringLiteral("CREATE DATABASE '%1';\n").arg(security), {}) ||
        !runIsql(QStringLiteral("CREATE OR ALTER USER SYSDBA PASSWORD '%1' USING PLUGIN Srp;\n"
                                "COMMIT;\n")
                     .arg(password_),
                 {QStringLiteral("-user"), QStringLiteral("SYSDBA"), security}))
        return false;
    prepared_ = true;
    return true;
}

bool PrivateFirebirdServer::waitForPort(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200)) return true;
        if (process_.state() == QProcess::NotRunning) return false;
        QThread::msleep(50);
    }
    return false;
}

bool PrivateFirebirdServer::start() {
    if (program_.isEmpty()) return false;
    if (!prepared_ && !prepare()) return false;
    if (running()) return true;
    process_.setProcessEnvironment(serverEnvironment());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The port and the loopback address are in its firebird.conf (a -p option would make it
    // listen on every address).
    process_.start(program_, QStringList{});
    if (!process_.waitForStarted() || !waitForPort(15000)) {
        error_ = QStringLiteral("o servidor Firebird não abriu a porta %1: %2")
                     .arg(port_)
                     .arg(QString::fromLocal8Bit(process_.readAll()));
        stop();
        return false;
    }
    return true;
}

bool PrivateFirebirdServer::pause() {
    return running() && ::kill(pid_t(process_.processId()), SIGSTOP) == 0;
}

bool PrivateFirebirdServer::resume() {
    return running() && ::kill(pid_t(process_.processId()), SIGCONT) == 0;
}

void PrivateFirebirdServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // Asked to end, the server waits for its attached clients (ten seconds and more);
    // the databases are the test's own, so the process is killed as a crash would end it.
    process_.kill();
    process_.waitForFinished(10000);
}

}  // namespace zelvar::test
