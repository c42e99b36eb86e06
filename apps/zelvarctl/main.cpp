#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "common/command_line_texts.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvarctl");
    zelvar::installPortugueseCommandLineTexts();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Zelvar: cliente da porta de comandos e ouvinte das notificações (em preparação).");
    parser.addHelpOption();
    parser.process(app);
    // Nothing to do yet: say so rather than succeed silently.
    QTextStream(stderr) << "zelvarctl: ainda não há comandos; o cliente da porta de comandos "
                           "chega numa próxima versão."
                        << Qt::endl;
    return 1;
}
