#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "common/command_line_texts.h"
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
        return fail("--people pede um número inteiro, 0 ou mais");
    if (!readCount(parser, "terminals", options.terminals))
        return fail("--terminals pede um número inteiro, 0 ou mais");
    options.scriptsDir = zelvar::findScriptsDir(QCoreApplication::applicationDirPath());
    const zelvar::AdminResult r = zelvar::createDatabase(options);
    if (!r) return fail(r.error);
    out() << "criado " << path << (options.demo ? " com o site de demonstração" : "") << Qt::endl;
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
    zelvar::installPortugueseCommandLineTexts();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Cria, verifica e lista o banco de dados de controle de acesso do Zelvar.\n"
        "  create CAMINHO [--demo] [--people N] [--terminals N]  cria um banco novo\n"
        "  check CAMINHO   saída 0 com o esquema atualizado, 2 desatualizado, 1 em erro\n"
        "  fleet CAMINHO   lista os terminais em operação como frota do simulador");
    parser.addHelpOption();
    parser.addPositionalArgument("comando", "create, check ou fleet.");
    parser.addPositionalArgument("caminho", "Arquivo do banco (ou host/porta:arquivo).");
    parser.addOption({"demo", "Preenche o site de demonstração."});
    parser.addOption({"people", "Inclui N pessoas geradas.", "N"});
    parser.addOption({"terminals", "Inclui N terminais gerados.", "N"});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) return fail("informe um comando e o caminho do banco; veja --help");
    const QString& command = args.at(0);
    const QString& path = args.at(1);
    if (command == "create") return create(parser, path);
    if (parser.isSet("demo") || parser.isSet("people") || parser.isSet("terminals"))
        return fail("--demo, --people e --terminals só valem com create");
    if (command == "check") return check(path);
    if (command == "fleet") return fleet(path);
    return fail(QString("comando desconhecido \"%1\"; use create, check ou fleet").arg(command));
}
