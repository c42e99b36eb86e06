/*
 * Runs Firebird's isql and gfix as child processes and turns the way they end into an AdminResult.
 * The constructor finds both programs once; runScript and setForcedWrites choose the arguments and
 * hand over to run, which blocks until the program ends or its time is up. The free functions at
 * the end recognise a server location and quote text for the scripts.
 */
#include "dbadmin/firebird_tools.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zelvar {
namespace {

const QStringList kToolFolders = {"/usr/bin", "/usr/lib/firebird/3.0/bin", "/usr/lib/firebird/bin",
                                  "/opt/firebird/bin"};

// The order of names outranks the place: isql-fb in one of kToolFolders is taken before a plain
// isql on PATH, a name unixODBC's client also uses.
QString findTool(const QStringList& names) {
    for (const QString& name : names) {
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty()) found = QStandardPaths::findExecutable(name, kToolFolders);
        if (!found.isEmpty()) return found;
    }
    return {};
}

// Embedded access needs a user name but checks no password; SYSDBA is what a fresh
// installation has. A user name given by the environment wins.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value("ISC_USER").isEmpty()) env.insert("ISC_USER", "SYSDBA");
    return env;
}

constexpr int kToolTimeoutMs = 10 * 60 * 1000;

}  // namespace

FirebirdTools::FirebirdTools()
    : isql_(findTool({"isql-fb", "isql"})), gfix_(findTool({"gfix-fb", "gfix"})) {}

AdminResult FirebirdTools::run(const QString& program, const QStringList& args) const {
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    // Errors may come on either stream; merged, both end up in the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted())
        return AdminResult::failure(
            QString("não foi possível executar %1: %2").arg(program, process.errorString()));
    // A tool that asks for input now reads end of file instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return AdminResult::failure(QString("%1 não terminou").arg(program));
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return AdminResult::failure(QString("%1 falhou (saída %2): %3")
                                        .arg(QFileInfo(program).fileName())
                                        .arg(process.exitCode())
                                        .arg(output.isEmpty() ? QString("sem mensagem") : output));
    return AdminResult::success();
}

AdminResult FirebirdTools::runScript(const QString& scriptPath) const {
    if (isql_.isEmpty())
        return AdminResult::failure(
            "isql-fb não encontrado: instale os utilitários do Firebird 3 (pacote "
            "firebird3.0-utils)");
    return run(isql_, {"-q", "-b", "-i", scriptPath});
}

AdminResult FirebirdTools::setForcedWrites(const QString& databasePath, bool on) const {
    if (gfix_.isEmpty()) return AdminResult::success();
    return run(gfix_, {"-write", on ? "sync" : "async", databasePath});
}

bool isServerLocation(const QString& path) {
    // For example srv/3050:/data/a.fdb matches with its port, while C:\a.fdb fails on the
    // one-letter host and /data/a.fdb has no colon.
    static const QRegularExpression serverForm(R"(^([^/\\:]{2,})(?:/(\d{1,5}))?:(.+)$)");
    return serverForm.match(path.trimmed()).hasMatch();
}

QString sqlQuoted(const QString& text) {
    QString doubled = text;
    doubled.replace('\'', "''");
    return '\'' + doubled + '\'';
}

}  // namespace zelvar
