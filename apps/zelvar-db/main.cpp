#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "dbadmin/database_creator.h"
#include "dbadmin/db_scripts.h"
#include "dbadmin/fleet_export.h"
#include "dbadmin/schema_check.h"

#if defined(__SANITIZE_ADDRESS__)
// The Firebird client keeps the character-set converters it opens on attach (iconv) for
// the life of the process; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\n";
}
#endif

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

int fail(const QString& message) {
    err() << "zelvar-db: " << message << Qt::endl;
    return 1;
}

bool readCount(const QCommandLineParser& parser, const QString& option, int& value) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    return ok && value >= 0;
}

int create(const QCommandLineParser& parser, const QString& path) {
    zelvar::CreateOptions options;
    options.path = path;
    options.demo = parser.isSet("demo");
    if (!readCount(parser, "people", options.people))
        return fail("--people takes a whole number of 0 or more");
    if (!readCount(parser, "terminals", options.terminals))
        return fail("--terminals takes a whole number of 0 or more");
    options.scriptsDir = zelvar::findScriptsDir(QCoreApplication::applicationDirPath());
    const zelvar::AdminResult r = zelvar::createDatabase(options);
    if (!r) return fail(r.error);
    out() << "created " << path << (options.demo ? " with the demo site" : "") << Qt::endl;
    return 0;
}

int check(const QString& path) {
    const zelvar::SchemaStatus status = zelvar::checkSchema(path);
    if (!status.opened) return fail(zelvar::describe(status));
    out() << path << ": " << zelvar::describe(status) << Qt::endl;
    return status.current() ? 0 : 2;
}

int fleet(const QString& path) {
    QList<zelvar::FleetTerminal> terminals;
    const zelvar::AdminResult r = zelvar::readFleet(path, terminals);
    if (!r) return fail(r.error);
    out() << zelvar::formatFleet(terminals);
    out().flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvar-db");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Creates, checks and lists the Zelvar access-control database.\n"
        "  create PATH [--demo] [--people N] [--terminals N]  build a new database\n"
        "  check PATH   exit 0 when the schema is current, 2 when not, 1 on error\n"
        "  fleet PATH   print the terminals in operation as a simulator fleet file");
    parser.addHelpOption();
    parser.addPositionalArgument("command", "create, check or fleet");
    parser.addPositionalArgument("path", "database file (or host/port:file)");
    parser.addOption({"demo", "fill the demo site"});
    parser.addOption({"people", "add N generated people", "N"});
    parser.addOption({"terminals", "add N generated terminals", "N"});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) return fail("expected a command and a database path; see --help");
    const QString& command = args.at(0);
    const QString& path = args.at(1);
    if (command == "create") return create(parser, path);
    if (parser.isSet("demo") || parser.isSet("people") || parser.isSet("terminals"))
        return fail("--demo, --people and --terminals go with create only");
    if (command == "check") return check(path);
    if (command == "fleet") return fleet(path);
    return fail(QString("unknown command \"%1\"; use create, check or fleet").arg(command));
}
