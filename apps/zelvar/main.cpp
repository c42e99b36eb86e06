// zelvar: the device-communication server. Thin: reads the command line and hands over to
// the server's start (service/server_start.h), which builds the parts and runs the loop.

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <memory>

#include "common/command_line.h"
#include "common/command_line_texts.h"
#include "common/guarded_application.h"
#include "common/local_time_zone.h"
#include "service/server_start.h"
#include "site_check.h"

namespace zelvar {
namespace {

struct Opcoes : ServerOptions {
    bool verificar = false;  // --check: say whether the site can start, and end
};

// The window when there is somewhere to show it (a display, a platform chosen explicitly,
// or a screenshot to take); headless otherwise. Decided before the application object
// exists, since that object is a different one for each.
bool comJanela(int argc, char** argv) {
    bool screenshot = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--headless" || a == "-headless" || a == "--check") return false;
        if (a.startsWith("--screenshot")) screenshot = true;
    }
    if (screenshot) {
        // No desktop needed: drawn off screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// "/min" and "/debug" as the main application passes them, and the usual long options.
Opcoes lerOpcoes(const QCoreApplication& app, bool janela) {
    QStringList args;
    Opcoes o;
    for (const QString& a : app.arguments()) {
        if (a == QLatin1String("/min"))
            o.minimizado = true;
        else if (a == QLatin1String("/debug"))
            o.debug = true;
        else
            args << a;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelvar: comunicação com os terminais Vexa"));
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Pasta de Portix.ini, configurações, registros "
                                                 "off-line e logs (padrão: a do executável)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Sem janela: avisos vão para o log."));
    const QCommandLineOption min(QStringLiteral("min"), QStringLiteral("Inicia minimizado."));
    const QCommandLineOption debug(QStringLiteral("debug"), QStringLiteral("Modo de diagnóstico."));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Inicia a comunicação ao abrir."));
    const QCommandLineOption traceLink(
        QStringLiteral("trace-link"),
        QStringLiteral("Mostra no log cada quadro trocado com os terminais indicados "
                       "(ex.: 7,12 ou all)."),
        QStringLiteral("TERMINAIS"));
    const QCommandLineOption captureLink(
        QStringLiteral("capture-link"),
        QStringLiteral("Grava os quadros dos terminais indicados (ex.: 7,12 ou all) em arquivos "
                       "pcap na pasta captures."),
        QStringLiteral("TERMINAIS"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Desenha a janela em ARQUIVO (PNG) depois da partida e encerra; com "
                       "--start, quando todos os terminais estiverem on-line (até 15 s)."),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Verifica se o servidor pode partir nesta pasta (configurações, banco de "
                       "dados, esquema, portas, chave do local, outro servidor) e encerra: 0 "
                       "quando pode, 1 quando não."));
    parser.addOptions(
        {home, headless, min, debug, start, traceLink, captureLink, screenshot, check});
    parseCommandLine(parser, args);
    // The check starts nothing: an option that asks for a start or a window does not go
    // with it.
    if (parser.isSet(check) && (parser.isSet(start) || parser.isSet(screenshot)))
        std::exit(
            wrongUse(QStringLiteral("--check só verifica; não vale com --start nem "
                                    "--screenshot.")));
    o.verificar = parser.isSet(check);
    // The window is drawn off screen: there is none without it.
    if (parser.isSet(screenshot) && parser.isSet(headless))
        std::exit(
            wrongUse(QStringLiteral("--screenshot desenha a janela; não vale com --headless.")));
    o.home = parser.isSet(home) ? parser.value(home) : QCoreApplication::applicationDirPath();
    o.home = QDir(o.home).absolutePath();
    o.headless = parser.isSet(headless) || !janela;
    if (parser.isSet(screenshot)) o.screenshot = parser.value(screenshot);
    o.minimizado = o.minimizado || parser.isSet(min);
    o.debug = o.debug || parser.isSet(debug);
    o.iniciar = parser.isSet(start);
    if (parser.isSet(traceLink)) o.traceLink = parser.value(traceLink);
    if (parser.isSet(captureLink)) o.captureLink = parser.value(captureLink);
    return o;
}

int run(QCoreApplication& app, bool janela) {
    const Opcoes opcoes = lerOpcoes(app, janela);
    const QString nomeExe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Before anything that writes in the home: the check leaves it as it found it.
    if (opcoes.verificar)
        return runSiteCheck(opcoes.home,
                            QDir(opcoes.home).filePath(nomeExe + QStringLiteral(".ini")));
    return runServer(app, opcoes, nomeExe);
}

}  // namespace
}  // namespace zelvar

int main(int argc, char** argv) {
    zelvar::readTimeZoneOnce();
    const bool janela = zelvar::comJanela(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (janela)
        app = std::make_unique<zelvar::GuardedApplication<QApplication>>(argc, argv);
    else
        app = std::make_unique<zelvar::GuardedApplication<QCoreApplication>>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelvar"));
    zelvar::installPortugueseCommandLineTexts();
    // The early ends of a start (wrong use, --version, a refusal) return here.
    zelvar::endProcess(zelvar::run(*app, janela));
}
