/*
 * Runs one database administration command for each start of the program. main parses the command
 * line, insists on a command and a path, and hands both to one function per command. That function
 * reads its own options, calls the zelvar library and turns the outcome into console text and an
 * exit code, which main returns unchanged. The functions share no state beyond the parser and the
 * console streams: results go to consoleOut, errors and progress to consoleErr, so the output of
 * fleet or bench can be redirected on its own.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <limits>

#include "common/command_line.h"
#include "common/command_line_texts.h"
#include "common/console_streams.h"
#include "dbadmin/database_creator.h"
#include "dbadmin/db_scripts.h"
#include "dbadmin/firebird_tools.h"
#include "dbadmin/fleet_export.h"
#include "dbadmin/index_statistics.h"
#include "dbadmin/schema_check.h"
#include "dbadmin/schema_upgrade.h"
#include "dbadmin/site_bench.h"

#if defined(__SANITIZE_ADDRESS__)
// The Firebird client keeps the character-set converters it opens on attach (iconv) for
// the life of the process; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage, and reads one
    // suppression per line. A report is dropped when the text after "leak:" matches a module,
    // function or source file in its stack.
    return "leak:libfbclient.so\n";
}
#endif

namespace {

using zelvar::consoleErr;
using zelvar::consoleOut;

// Returns the exit code as well as printing, so that a caller can end with "return fail(...)".
// Misuse of the command line goes through wrongUse instead.
int fail(const QString& message) {
    consoleErr() << "zelvar-db: " << message << Qt::endl;
    return 1;
}

// A whole number, 0 or more, that fits the option's type; `value` is kept when not given.
template <typename Number>
bool readCount(const QCommandLineParser& parser, const QString& option, Number& value) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    const qint64 read = parser.value(option).toLongLong(&ok);
    // The range is tested on the 64-bit value, before the cast could cut it. With a 32-bit int as
    // Number, 3000000000 parses but exceeds 2147483647 and is refused; "abc" and -5 are refused
    // too. In each case `value` keeps what it had.
    if (!ok || read < 0 || read > std::numeric_limits<Number>::max()) return false;
    value = static_cast<Number>(read);
    return true;
}

int create(const QCommandLineParser& parser, const QString& path) {
    zelvar::CreateOptions options;
    options.path = path;
    options.demo = parser.isSet("demo");
    // Both counts are checked before createDatabase runs, so a mistyped number ends the command
    // with nothing created.
    if (!readCount(parser, "people", options.people))
        return zelvar::wrongUse("--people pede um número inteiro, 0 ou mais");
    if (!readCount(parser, "terminals", options.terminals))
        return zelvar::wrongUse("--terminals pede um número inteiro, 0 ou mais");
    options.scriptsDir = zelvar::findScriptsDir(QCoreApplication::applicationDirPath());
    const zelvar::AdminResult r = zelvar::createDatabase(options);
    if (!r) return fail(r.error);
    consoleOut() << "criado " << path << (options.demo ? " com o site de demonstração" : "")
                 << Qt::endl;
    // Reached only after a successful creation. The note tells the operator that the site key has
    // to come from the server's own folder.
    if (zelvar::isServerLocation(path))
        consoleOut()
            << "banco num servidor: nenhuma chave do local foi criada (site.key fica na pasta "
               "do servidor Zelvar)"
            << Qt::endl;
    return 0;
}

int check(const QString& path) {
    const zelvar::SchemaStatus status = zelvar::checkSchema(path);
    // A database that cannot be opened ends with 1, which keeps 2 free to mean "opened, but the
    // schema is not current". Scripts can tell the two apart.
    if (!status.opened) return fail(zelvar::describe(status));
    consoleOut() << path << ": " << zelvar::describe(status) << Qt::endl;
    // Stale statistics are only a notice with the command that refreshes them. The exit code below
    // depends on the schema alone, so a current schema with stale statistics still gives 0.
    if (!status.staleStatistics.isEmpty()) {
        QStringList tables;
        for (const zelvar::StaleStatistics& s : status.staleStatistics)
            tables << zelvar::describe(s);
        consoleOut() << path << ": estatísticas de índices desatualizadas: " << tables.join(", ")
                     << "; atualize com zelvar-db stats " << path << Qt::endl;
    }
    return status.current() ? 0 : 2;
}

int upgrade(const QString& path) {
    const zelvar::UpgradeOutcome o = zelvar::upgradeDatabase(
        path, zelvar::findScriptsDir(QCoreApplication::applicationDirPath()));
    if (!o.result) {
        // An upgrade can fail after some versions have already been applied. If it started at 3
        // and toVersion is 5, the operator is told the database stayed at 5, and then gets the
        // error itself. With no version gained, only the error is printed.
        if (o.toVersion > o.fromVersion)
            consoleErr() << "zelvar-db: " << path << " ficou na versão " << o.toVersion
                         << " do esquema; corrija a causa e rode upgrade de novo" << Qt::endl;
        return fail(o.result.error);
    }
    // Equal versions are a success too: no version step was needed, but the message still reports
    // the procedures as reinstalled.
    if (o.fromVersion == o.toVersion)
        consoleOut() << path << ": já atualizado (versão do esquema " << o.toVersion
                     << "); procedimentos reinstalados" << Qt::endl;
    else
        consoleOut() << path << ": atualizado da versão " << o.fromVersion << " para a "
                     << o.toVersion << " do esquema" << Qt::endl;
    return 0;
}

int stats(const QString& path) {
    const zelvar::AdminResult r = zelvar::refreshIndexStatistics(path);
    if (!r) return fail(r.error);
    consoleOut() << path << ": estatísticas dos índices atualizadas" << Qt::endl;
    return 0;
}

int bench(const QCommandLineParser& parser, const QString& path) {
    zelvar::BenchOptions options;
    options.path = path;
    // readCount accepts 0, so the second test is what enforces a minimum of one person. The days
    // of history below are handled the same way.
    if (!readCount(parser, "people", options.size.people) || options.size.people == 0)
        return zelvar::wrongUse("--people pede um número inteiro, 1 ou mais");
    if (!readCount(parser, "history-days", options.size.historyDays) ||
        options.size.historyDays == 0)
        return zelvar::wrongUse("--history-days pede um número inteiro, 1 ou mais");
    if (!readCount(parser, "rows-today", options.size.rowsToday))
        return zelvar::wrongUse("--rows-today pede um número inteiro, 0 ou mais");
    if (!readCount(parser, "history-rows", options.size.historyRows))
        return zelvar::wrongUse("--history-rows pede um número inteiro, 0 ou mais");
    // The total includes today's passages, so a default total is raised when today's count exceeds
    // it. With the documented default of 1000000, --rows-today 2000000 gives a total of 2000000. A
    // total given explicitly is not raised.
    if (!parser.isSet("history-rows"))
        options.size.historyRows = std::max(options.size.historyRows, options.size.rowsToday);
    // With a single day of history every passage belongs to today, so the total is forced to
    // today's count, even over an explicit --history-rows: 200 for today and 500 in all become 200
    // and 200.
    if (options.size.historyDays == 1) options.size.historyRows = options.size.rowsToday;
    options.server = parser.value("server").trimmed();
    // isServerLocation judges a full location, host and file together. The ":x" adds a dummy file
    // part so that the host or host/port can be tested alone; it is not kept in options.server.
    if (!options.server.isEmpty() && !zelvar::isServerLocation(options.server + ":x"))
        return zelvar::wrongUse("--server pede host ou host/porta");
    // runBench fills the report and calls the lambda with the name of each step it announces.
    // Those lines go to the error stream, leaving only the formatted report on the standard
    // output.
    zelvar::BenchReport report;
    const zelvar::AdminResult r = zelvar::runBench(
        options, report, [](const QString& step) { consoleErr() << step << "..." << Qt::endl; });
    if (!r) return fail(r.error);
    consoleOut() << zelvar::formatBenchReport(report);
    // The report is written without Qt::endl, so the stream has to be flushed explicitly.
    consoleOut().flush();
    return 0;
}

int fleet(const QString& path) {
    QList<zelvar::FleetTerminal> terminals;
    const zelvar::AdminResult r = zelvar::readFleet(path, terminals);
    if (!r) return fail(r.error);
    consoleOut() << zelvar::formatFleet(terminals);
    consoleOut().flush();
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
        "  upgrade CAMINHO leva um banco de versão anterior ao esquema atual\n"
        "  stats CAMINHO   atualiza as estatísticas dos índices\n"
        "  fleet CAMINHO   lista os terminais em operação como frota do simulador\n"
        "  bench CAMINHO [--people N] [--history-days D] [--rows-today R] [--history-rows H]\n"
        "        [--server HOST/PORTA]\n"
        "                  mede a decisão e o histórico numa cópia do banco com um site\n"
        "                  desse tamanho (padrão 100000 pessoas, 30 dias, 1000000\n"
        "                  passagens, 300000 de hoje)");
    parser.addPositionalArgument("comando", "create, check, upgrade, stats, fleet ou bench.");
    parser.addPositionalArgument("caminho", "Arquivo do banco (ou host/porta:arquivo).");
    parser.addOption({"demo", "Preenche o site de demonstração."});
    parser.addOption({"people", "Inclui N pessoas geradas.", "N"});
    parser.addOption({"terminals", "Inclui N terminais gerados.", "N"});
    parser.addOption({"history-days", "Dias de histórico do teste (bench).", "D"});
    parser.addOption({"rows-today", "Passagens de hoje no teste (bench).", "R"});
    parser.addOption({"history-rows", "Passagens ao todo no teste (bench).", "H"});
    parser.addOption(
        {"server", "Servidor Firebird desta máquina que abre a cópia (bench).", "HOST/PORTA"});
    zelvar::parseCommandLine(parser, app.arguments());

    const QStringList args = parser.positionalArguments();
    // Exactly two arguments: a path with an unquoted space arrives as three and is refused rather
    // than cut short.
    if (args.size() != 2)
        return zelvar::wrongUse("informe um comando e o caminho do banco; veja --help");
    const QString& command = args.at(0);
    const QString& path = args.at(1);
    const bool benchOptions = parser.isSet("history-days") || parser.isSet("rows-today") ||
                              parser.isSet("history-rows") || parser.isSet("server");
    // bench is dispatched first because it accepts options that the tests below refuse. With
    // --demo or --terminals it is not run and falls through to one of those refusals.
    if (command == "bench" && !parser.isSet("demo") && !parser.isSet("terminals"))
        return bench(parser, path);
    if (benchOptions)
        return zelvar::wrongUse(
            "--history-days, --rows-today, --history-rows e --server só valem com bench");
    if (command == "create") return create(parser, path);
    // create has already returned, so what is left takes none of these options. Refusing them
    // keeps "check --people 5" from silently ignoring the number.
    if (parser.isSet("demo") || parser.isSet("people") || parser.isSet("terminals"))
        return zelvar::wrongUse(
            "--demo e --terminals só valem com create; --people com create e bench");
    if (command == "check") return check(path);
    if (command == "upgrade") return upgrade(path);
    if (command == "stats") return stats(path);
    if (command == "fleet") return fleet(path);
    // Misplaced options are reported before an unknown command: "foo --demo" gets the message
    // about --demo, plain "foo" gets this one.
    return zelvar::wrongUse(
        QString("comando desconhecido \"%1\"; use create, check, upgrade, stats, fleet ou bench")
            .arg(command));
}
