/*
 * Gives programs one shared start to their command line: help, version and the reporting of
 * misuse. parseCommandLine either returns with a usable parser or ends the process, so call it
 * before acquiring anything that needs orderly destruction.
 */
#include "common/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#ifndef ZELVAR_VERSION
#error "ZELVAR_VERSION is given by the build"
#endif

namespace zelvar {

QString productVersion() {
    return QStringLiteral(ZELVAR_VERSION);
}

void parseCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
    // showVersion prints the application's version, so it must be set by then; one the program set
    // itself is kept.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(productVersion());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments)) {
        std::exit(wrongUse(parser.errorText()));
    }
    // Help first: "--help --version" is a question about the program.
    if (parser.isSet(help)) parser.showHelp(kExitDone);
    if (parser.isSet(version)) parser.showVersion();
}

int wrongUse(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
    return kExitWrongUse;
}

}  // namespace zelvar
