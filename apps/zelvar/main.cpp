// zelvar: the device-communication server. Thin: reads the command line, builds the
// long-lived objects in their order, and hands over to the event loop.

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "access/site_follow_ups.h"
#include "bio/fprint_layer.h"
#include "common/command_line.h"
#include "common/command_line_texts.h"
#include "common/error_log_file.h"
#include "common/event_log.h"
#include "common/exception_report.h"
#include "common/guarded_application.h"
#include "common/local_time_zone.h"
#include "common/log_handler.h"
#include "common/private_file.h"
#include "control/command_interpreter.h"
#include "control/command_server.h"
#include "control/datagram_notifier.h"
#include "control/main_app_channel.h"
#include "data/database_settings.h"
#include "data/dm_top.h"
#include "data/link_settings.h"
#include "data/offline_ticket_database.h"
#include "data/pc_prints.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine/terminal_source.h"
#include "machine/ticket_import.h"
#include "model/vexa.h"
#include "protocol/estados.h"
#include "service/health_server.h"
#include "service/home_lock.h"
#include "service/server_health.h"
#include "service/server_role.h"
#include "service/systemd_service.h"
#include "service/web_console.h"
#include "settings_reload.h"
#include "site_check.h"
#include "startup_steps.h"
#include "ui/headless_ui.h"
#include "ui/main_window.h"
#include "ui/site_model.h"

namespace zelvar {
namespace {

const QString kTitulo = QStringLiteral("Zelvar - Comunicação com os Terminais da Korvel");
// The status bar's version is the build's, like --version, the package and /metrics.
QString textoVersao() {
    return QStringLiteral("Versão: ") + productVersion();
}

struct Opcoes {
    QString home;
    bool headless = false;
    bool minimizado = false;
    bool debug = false;
    bool iniciar = false;
    bool verificar = false;  // --check: say whether the site can start, and end
    std::optional<QString> traceLink;
    std::optional<QString> captureLink;
    QString screenshot;  // render the window to this file after start-up and end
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

// Turns the traces on: zelvar.trace with --debug or [Log] Trace=true, zelvar.link.frames
// for the terminals of --trace-link (or else [Link] TraceTerminals). QT_LOGGING_RULES
// still has the last word. Returns whose frames the link prints.
// `usado`, when given, gets the frame trace's setting as applied.
LinkTraceFilter ligarTraces(const Opcoes& o, const QString& arquivoProprio, EventLog& log,
                            QString* usado = nullptr) {
    const QSettings proprio(arquivoProprio, QSettings::IniFormat);
    QStringList regras;
    if (o.debug || proprio.value(QStringLiteral("Log/Trace")).toBool())
        regras << QStringLiteral("zelvar.trace=true");
    const QString texto =
        o.traceLink.value_or(proprio.value(QStringLiteral("Link/TraceTerminals")).toString());
    if (usado) *usado = texto;
    auto filtro = LinkTraceFilter::parse(texto);
    if (!filtro) {
        log.warning(QStringLiteral("Lista de terminais do trace inválida: ") + texto);
        filtro = LinkTraceFilter::none();
    }
    if (!filtro->isEmpty()) regras << QStringLiteral("zelvar.link.frames.debug=true");
    QLoggingCategory::setFilterRules(regras.join(u'\n'));
    return *filtro;
}

// SIGTERM and SIGINT (stop), SIGUSR1 (report the driver's figures) and SIGHUP (reload the
// settings that can change at run time) reach the event loop through a socket pair, so
// their work runs in order on the one thread. Installed after the database is attached, so
// they replace the database client's own handlers.
int gSinalFd[2] = {-1, -1};
std::function<void()> gParar;
int gCodigoSaida = kExitDone;  // what the process ends with once gParar has run
std::function<void()> gRelatar;
std::function<void()> gRecarregar;

void aoSinal(int sinal) {
    const char c = sinal == SIGUSR1 ? 'r' : sinal == SIGHUP ? 'h' : 's';
    [[maybe_unused]] const auto n = ::write(gSinalFd[0], &c, 1);
}

bool instalarSinais(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSinalFd) != 0) return false;
    auto* notifier = new QSocketNotifier(gSinalFd[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(gSinalFd[1], &c, 1);
        if (c == 'r' || c == 'h') {
            if (const auto& tarefa = c == 'r' ? gRelatar : gRecarregar) tarefa();
            return;
        }
        notifier->setEnabled(false);
        if (gParar) gParar();
    });
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0 &&
           ::sigaction(SIGUSR1, &sa, nullptr) == 0 && ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

// A whole number of the own settings file between `minimo` and `maximo`; anything else
// keeps `padrao`, with a log line.
int inteiroDaConfiguracao(const QString& arquivoProprio, const char* chave, int minimo, int maximo,
                          int padrao, EventLog& log) {
    const QVariant valor =
        QSettings(arquivoProprio, QSettings::IniFormat).value(QLatin1String(chave));
    if (!valor.isValid()) return padrao;
    bool ok = false;
    const int n = valor.toString().trimmed().toInt(&ok);
    if (ok && n >= minimo && n <= maximo) return n;
    const QString nome = QString::fromLatin1(chave);
    log.warning(QStringLiteral("[%1] %2 inválido (%3); usando %4.")
                    .arg(nome.section(u'/', 0, 0), nome.section(u'/', 1), valor.toString())
                    .arg(padrao));
    return padrao;
}

// [Database] DecisionDeadlineMs: how long an online decision may wait for the database
// (between 100 ms and 60 s).
double prazoDecisao(const QString& arquivoProprio, EventLog& log) {
    const int padrao = qRound(DecisionGateway::kDefaultDeadlineSeconds * 1000);
    return inteiroDaConfiguracao(arquivoProprio, "Database/DecisionDeadlineMs", 100, 60000, padrao,
                                 log) /
           1000.0;
}

// [Database] DecisionConnections: how many connections decide side by side.
int conexoesDecisao(const QString& arquivoProprio, EventLog& log) {
    return inteiroDaConfiguracao(arquivoProprio, "Database/DecisionConnections", 1,
                                 DecisionGateway::kMaxConnections,
                                 DecisionGateway::kDefaultConnections, log);
}

// Ends the process with `codigo` once every log line is out, without the destructors of
// static objects: after a signal the embedded database engine does not return from
// detaching, and an attempt to attach that outlived its time-out may still be inside the
// client library.
[[noreturn]] void terminar(int codigo) {
    deliverQueuedLogLines();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(codigo);
}

int run(QCoreApplication& app, bool janela) {
    const Opcoes opcoes = lerOpcoes(app, janela);
    const QString nomeExe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Before anything that writes in the home: the check leaves it as it found it.
    if (opcoes.verificar)
        return runSiteCheck(opcoes.home,
                            QDir(opcoes.home).filePath(nomeExe + QStringLiteral(".ini")));
    QDir().mkpath(opcoes.home);
    // Logs, spools and settings hold passages and secrets: the service's alone.
    makeNewFilesPrivate();

    TActiveHandleException relatorio(opcoes.home, nomeExe);
    relatorio.instalar();
    setPastaLogErro(opcoes.home);

    EventLog& log = eventLog();
    // Under systemd each line goes to the journal with its category and level as fields,
    // instead of as plain text on the standard output.
    const bool journal = systemd::outputIsJournal();
    log.setEcoStdout(opcoes.headless && !journal);
    if (journal)
        log.setSink([](const QString& evento, const EventLog::Origem& origem) {
            systemd::sendToJournal(evento, origem.categoria, origem.nivel);
        });
    installLogHandler(log);
    const QString arquivoProprio = QDir(opcoes.home).filePath(nomeExe + QStringLiteral(".ini"));
    QString traceTerminais;
    const LinkTraceFilter traceLink = ligarTraces(opcoes, arquivoProprio, log, &traceTerminais);
    HeadlessUi semJanela(log.sink());
    UserInterface* ui = &semJanela;
    semJanela.setStatusPanel(2, textoVersao());
    // What stops the start is an error, said before anything runs, so a box may wait for
    // the operator; headless (and under systemd) it is a log line.
    const auto avisarNaPartida = [&](const QString& texto) {
        if (opcoes.headless) {
            ui->informaErro(texto);
            return;
        }
        log.error(texto);
        QMessageBox::critical(nullptr, kTitulo, texto);
    };
    // One server per home: a second one ends here, before any port, spool or journal.
    HomeLock trava(opcoes.home);
    if (const std::optional<StartRefusal> recusa = reserveHome(trava)) {
        avisarNaPartida(recusa->text);
        return recusa->exitCode;
    }
    // The home is this server's: its warnings and errors go to its error log file.
    log.setArquivoDeErros(true);

    const QString pathAcesso =
        QDir(opcoes.home).filePath(QStringLiteral("Korvel")) + QLatin1Char('/');
    // The main application reads the monthly ticket file through the service's group.
    if (!makeFolder(pathAcesso, FileReaders::ServiceAndGroup))
        ui->informaErro(QStringLiteral("Não foi possível criar a pasta de registros off line em ") +
                        pathAcesso);

    // The messages to the main application's window: datagrams to a local socket in the
    // folder of [MainApp] NotificationFolder (default: the home folder).
    const QString pastaNotificacoes =
        QSettings(arquivoProprio, QSettings::IniFormat)
            .value(QStringLiteral("MainApp/NotificationFolder"), opcoes.home)
            .toString();
    DatagramNotifier notificador(pastaNotificacoes, log.sink());
    TDMTop dm(opcoes.home, arquivoProprio, &notificador, log.sink());
    // The passages decided in one turn of the event loop share one commit.
    dm.setGroupOnlineHistory(true);
    // Decisions on the gateway's thread: a database that does not answer within
    // [Database] DecisionDeadlineMs refuses that read, never stops the loop.
    // [Database] DecisionConnections of them decide side by side.
    dm.setDecisionGateway(true, prazoDecisao(arquivoProprio, log),
                          conexoesDecisao(arquivoProprio, log));
    // Offline lists read and encoded on a thread of their own, once for every terminal
    // that takes the same list.
    dm.setOfflineListBuilder(true);
    // The reads of the rules around a decision (messages, inspection, Orvalo) on a thread
    // of their own: a slow database costs a read its deadline, never the loop.
    dm.setLookupGateway(true);
    // One server of a pair ([Failover] Server): it writes only under its lease and serves
    // the terminals only while it holds it.
    std::unique_ptr<ServerRole> papel;
    {
        QString problema;
        const auto par = readFailoverSettings(arquivoProprio, &problema);
        if (!problema.isEmpty()) {
            avisarNaPartida(problema);
            return kExitFailed;
        }
        if (par) {
            papel = std::make_unique<ServerRole>(
                *par, readDatabaseSettings(opcoes.home, arquivoProprio), log.sink());
            dm.setWriteFence(papel->fence(), par->server);
        }
    }
    QString erro;
    if (!dm.Conectar(&erro)) {
        const QString textos[] = {
            withDetail(QStringLiteral("Não foi possível se conectar ao banco de dados."), erro),
            QStringLiteral("Execute o Portix para configurar a conexão com o banco de dados.")};
        for (const QString& texto : textos) avisarNaPartida(texto);
        return kExitNoDatabase;
    }
    dm.CarregaTerminais();
    // The site as the operator sees it: the window and the web console read this one model.
    SiteModel site(dm.cdsTerminais(), log);
    site.setDatabaseSource([&dm] {
        return DatabaseStatus{.available = !dm.bancoAusente(),
                              .decisionsFailing = dm.decisoesDegradadas(),
                              .passagesWaiting = dm.diarioAguardandoBanco()};
    });
    semJanela.setSite(&site);
    std::unique_ptr<TfrmMainTop> janelaPrincipal;
    if (!opcoes.headless) {
        janelaPrincipal = std::make_unique<TfrmMainTop>(site);
        ui = janelaPrincipal.get();
        ui->setStatusPanel(2, textoVersao());
    }
    ui->setTitulo(kTitulo);
    if (opcoes.minimizado) log.Gravalog(QStringLiteral("Iniciado minimizado."));

    CommandServer comandos;
    comandos.setDebug(opcoes.debug);
    comandos.setLog(log.sink());
    // The status channel: one connection per line to the main application's own port.
    TcpMainAppChannel portix(log.sink());
    // The database going away and coming back is told to the main application too.
    dm.setDatabaseStateHook([&portix](bool, const QString& texto) { portix.ComandoPortix(texto); });
    // A port that will not open ends the start: a server the main application or the
    // terminals cannot reach must not pass for a running one. The database is attached:
    // the process ends without detaching it, as after a stop.
    const auto recusarPartida = [&](const StartRefusal& recusa) {
        avisarNaPartida(recusa.text);
        terminar(recusa.exitCode);
    };
    if (const auto recusa = readCommandListenAddress(arquivoProprio, comandos))
        recusarPartida(*recusa);
    if (const auto recusa = openCommandPort(dm, comandos, portix, log)) recusarPartida(*recusa);
    // The fingerprint reader on this PC, when a terminal in operation is paired with it:
    // started and loaded with the stored prints; without a reader the terminals just poll.
    std::unique_ptr<FprintLayer> leitorPc;
    PcPrintStore digitaisPc([&dm] { return dm.database(); }, dm.BASE_MENSALIDADES());
    // Commands 8 and 16 write on the look-up gateway; the load at the start (below) reads
    // on this thread, before communication starts.
    digitaisPc.setGateway(&dm.lookups());
    if (dm.UsaTatuVeridact()) {
        const LogSink logar = log.sink();
        leitorPc = std::make_unique<FprintLayer>(logar);
        leitorPc->start();
        CarregaDigitais(*leitorPc, digitaisPc, logar);
    }
    VexaLinkServer link;
    link.setTraceTerminals(traceLink);
    {
        // --capture-link, or else [Link] CaptureTerminals: pcap files in HOME/captures.
        const QString texto =
            opcoes.captureLink.value_or(QSettings(arquivoProprio, QSettings::IniFormat)
                                            .value(QStringLiteral("Link/CaptureTerminals"))
                                            .toString());
        const auto captura = LinkTraceFilter::parse(texto);
        if (!captura)
            log.warning(QStringLiteral("Lista de terminais da captura inválida: ") + texto);
        link.setCaptureTerminals(QDir(opcoes.home).filePath(QStringLiteral("captures")),
                                 captura.value_or(LinkTraceFilter::none()));
    }
    if (const auto recusa = applyLinkSettings(link, opcoes.home, arquivoProprio, log))
        recusarPartida(*recusa);

    SqlOfflineTicketDatabase bancoColeta([&dm] { return dm.database(); }, dm.DBACESSO(),
                                         [&dm] { return dm.Conectar(); });
    ImportadorBilhetes importador(pathAcesso, opcoes.home, bancoColeta, dm, log);

    DataModuleTerminalSource fonte(dm);
    DriverHooks hooks;
    hooks.recarregarTerminais = [&dm] { dm.CarregaTerminais(); };
    hooks.setMsgNaoGrata = [&dm](const QString& l1, const QString& l2) {
        dm.setMsgNaoGrata(l1, l2);
    };
    hooks.carregarBloquearRepetidos = [&dm] { dm.CarregaBloquearRepetidos(); };
    hooks.baseAcesso = [&dm] { return dm.BASE_ACESSO(); };
    hooks.baseMensalidades = [&dm] { return dm.BASE_MENSALIDADES(); };
    hooks.sendStatus = [&comandos](const QString& msg) { comandos.SendStatus(msg); };
    hooks.relatarExcecao = [&relatorio](const QString& msg) {
        relatorio.AppException(msg, pilhaAtual());
    };
    MachineDriver driver(link, dm, fonte, *ui, log, hooks);
    driver.setDebug(opcoes.debug);
    driver.setLeitorPc(leitorPc.get());
    // What the access decision asks beyond the database, and its early report to the main
    // application: the inspection draw, the personal messages and warnings, the Orvalo
    // service, read off the loop in one request after the decision; the report goes
    // through the status channel.
    SiteFollowUps seguimentos(dm.lookups(), log.sink());
    // The terminal setup reads their settings again at every start of communication; the
    // questions still waiting for Orvalo go when it stops (their terminals go with the
    // roster).
    QObject::connect(&driver, &MachineDriver::loopTerminado, &app,
                     [&driver] { driver.accessEnvironment().esperas->descartarTodas(); });
    driver.setAccessServices({.inspectionDraw = &seguimentos.inspection(),
                              .personalMessages = nullptr,
                              .externalAuthorization = &seguimentos.externalAuthorization(),
                              .mainApp = &portix,
                              .followUps = &seguimentos});
    // Stored tickets are journalled in groups; each is answered once it is durable.
    driver.intake().setImportaBilhete([&importador](TVexa& v, const QByteArray& bytes,
                                                    bool podeSerReenvio,
                                                    std::function<void()> guardado) {
        importador.ColetaBilhete(v, bytes, podeSerReenvio,
                                 [guardado = std::move(guardado)](ImportadorBilhetes::Resultado r) {
                                     if (r != ImportadorBilhetes::Resultado::NaoGuardado)
                                         guardado();
                                 });
        return false;
    });

    HealthServer saude([&] {
        HealthSnapshot s = readServerHealth(driver, dm, &importador, &comandos);
        if (papel) papel->fill(s);
        return s;
    });
    if (const auto recusa = startHealthEndpoint(saude, arquivoProprio, log))
        recusarPartida(*recusa);
    // The web console, when [Console] Port is set: the site in a browser.
    std::unique_ptr<WebConsole> consoleWeb;
    {
        ConsoleSettings conf;
        if (const auto recusa = readConsoleSettings(opcoes.home, arquivoProprio, &conf))
            recusarPartida(*recusa);
        if (conf.port != 0) {
            consoleWeb = std::make_unique<WebConsole>(site);
            if (const auto recusa = startWebConsole(*consoleWeb, conf, opcoes.home, log))
                recusarPartida(*recusa);
        }
    }

    // Closing stops communication and ends this process; nothing else is touched.
    // SIGTERM, SIGINT, command 1126 and the window all come here.
    gRelatar = [&driver] { driver.relatarDesempenho(true); };
    bool parando = false;
    gParar = [&] {
        if (parando) return;
        parando = true;
        log.Gravalog(QStringLiteral("Encerrando o servidor."));
        systemd::notifyStopping();
        // Stopping communication first takes what the terminals already sent and records
        // the passages among it that no step has handled yet (queued rotations, urn cards,
        // gate sensors).
        driver.PararPooling();
        driver.PararComunicacao(true);
        comandos.fechar();
        // The process ends without destructors: every passage queued goes to the
        // database or the spool now.
        dm.gravarPassagensPendentes();
        // The monthly file gets the lines of what was collected (the journal keeps them
        // for the next start otherwise); its progress reaches the journal, which stops.
        importador.arquivo().waitIdle(2000);
        QCoreApplication::sendPostedEvents();
        dm.encerrarDiario();
        // With the journal in the database, the lease goes back to the other server.
        if (papel) papel->stop(2000);
        // Not quit(): with a window, quit() first asks every window to close, and the
        // window would ask "Deseja realmente sair do Servidor?" of a stop already decided
        // (a signal, command 1126, a screenshot taken).
        if (janelaPrincipal) janelaPrincipal->setConfirmClose(false);
        app.exit(gCodigoSaida);
    };

    // The main application's commands. Command 1126 closes the server as a signal does,
    // from the event loop, after the command's own handler returned.
    CommandInterpreter interprete(comandos, driver, &dm.cdsTerminais(), &notificador, log.sink());
    interprete.setLeitorPc(leitorPc.get(), &digitaisPc);
    interprete.setEncerrar([&app] {
        QMetaObject::invokeMethod(
            &app, [] { gParar(); }, Qt::QueuedConnection);
    });

    // SIGHUP: what can change while the server runs is applied, the rest waits for a restart.
    SettingsReload recarga(
        {.home = opcoes.home,
         .ownSettingsFile = arquivoProprio,
         .log = log,
         .traces = [&](QString* usado) { return ligarTraces(opcoes, arquivoProprio, log, usado); },
         .link = link,
         .comandos = comandos,
         .portix = portix,
         .dm = dm,
         .driver = driver},
        traceTerminais);
    gRecarregar = [&recarga, &consoleWeb, &opcoes] {
        recarga.reload();
        if (consoleWeb) consoleWeb->reloadUsers(ConsoleUsers::pathIn(opcoes.home));
    };

    if (papel) {
        // The terminals are served, and the main application's commands obeyed, by the
        // active server only.
        link.setAdmission([&papel] { return papel->mayServe(); });
        interprete.setEmEspera([&papel] { return papel->standbyText(); });
        papel->setHooks({.startCommunication =
                             [&driver] {
                                 if (!driver.comunicando()) driver.IniciaComunicacao();
                             },
                         .stopCommunication = [&driver] { driver.PararPooling(); },
                         .tellMainApp = [&portix](const QString& t) { portix.ComandoPortix(t); },
                         .communicating = [&driver] { return driver.comunicando(); }});
    }

    if (!instalarSinais(app)) log.error(QStringLiteral("Sinais de parada não instalados."));

    // The window: its buttons start and stop communication, closing it (the question
    // answered yes) closes the server, and the grid follows each terminal's state.
    QTimer estados;
    const auto atualizarEstados = [&driver, &dm] {
        const TListaDeVexas& roster = std::as_const(driver).roster();
        for (int i = 0; i < roster.count(); ++i)
            if (const TVexa* v = roster.getVexa(i))
                dm.cdsTerminais().setEstado(v->Numero, QLatin1String(nomeEstado(v->EstadoAtual)),
                                            v->emManutencaoDeTemplates());
    };
    if (janelaPrincipal || consoleWeb) {
        QObject::connect(&estados, &QTimer::timeout, &app, atualizarEstados);
        estados.start(500);
    }
    // The console's buttons post the same requests as the window's, from the event loop.
    if (consoleWeb) {
        const auto pedido = [&log](const char* botao, const QString& usuario) {
            log.Gravalog(QStringLiteral("%1 pedido no console web por %2.")
                             .arg(QString::fromUtf8(botao), usuario));
        };
        QObject::connect(
            consoleWeb.get(), &WebConsole::startRequested, &driver,
            [&driver, pedido](const QString& usuario) {
                pedido("Iniciar Comunicação", usuario);
                driver.IniciaComunicacao();
            },
            Qt::QueuedConnection);
        QObject::connect(
            consoleWeb.get(), &WebConsole::stopRequested, &driver,
            [&driver, pedido](const QString& usuario) {
                pedido("Parar Comunicação", usuario);
                driver.PararPooling();
            },
            Qt::QueuedConnection);
    }
    if (janelaPrincipal) {
        TfrmMainTop& janela = *janelaPrincipal;
        janela.setRelatarFalha(
            [&relatorio](const QString& msg) { relatorio.AppException(msg, pilhaAtual()); });
        QObject::connect(&janela, &TfrmMainTop::iniciarComunicacao, &driver,
                         [&driver] { driver.IniciaComunicacao(); });
        QObject::connect(&janela, &TfrmMainTop::pararComunicacao, &driver,
                         [&driver] { driver.PararPooling(); });
        QObject::connect(&janela, &TfrmMainTop::fechando, &app, [] {
            if (gParar) gParar();
        });
        if (opcoes.minimizado)
            janela.showMinimized();
        else
            janela.show();
    }

    // --screenshot: the window as the operator sees it, then the end. With --start it
    // waits for the fleet to come online (at most 15 s).
    QTimer retrato;
    if (janelaPrincipal && !opcoes.screenshot.isEmpty()) {
        auto inicio = std::make_shared<QElapsedTimer>();
        inicio->start();
        QObject::connect(&retrato, &QTimer::timeout, &app, [&, inicio] {
            bool pronto = !opcoes.iniciar || inicio->elapsed() > 15000;
            if (!pronto && driver.comunicando()) {
                const auto& linhas = dm.cdsTerminais().rows();
                pronto = !linhas.isEmpty() &&
                         std::all_of(linhas.begin(), linhas.end(),
                                     [](const auto& r) { return r.online.value_or(false); });
            }
            if (!pronto) return;
            retrato.stop();
            // The state column is read twice a second: once more, so it is current.
            atualizarEstados();
            const bool ok = janelaPrincipal->grab().save(opcoes.screenshot);
            log.Gravalog(ok ? QStringLiteral("Janela desenhada em %1.").arg(opcoes.screenshot)
                            : QStringLiteral("Não foi possível gravar %1.").arg(opcoes.screenshot),
                         {"zelvar", ok ? QtInfoMsg : QtCriticalMsg});
            if (!ok) gCodigoSaida = kExitFailed;
            if (gParar) gParar();
        });
        retrato.start(250);
    }

    // Ready for the service manager once every port the start opens is open: at once
    // when communication waits for its command, after the terminal port with --start. A
    // start with --start whose terminal port does not open ends; a later start (command 0,
    // the button) that fails is said to the main application and the window by the driver,
    // and here to the service manager's status.
    bool partindo = opcoes.iniciar && !papel;
    QObject::connect(&driver, &MachineDriver::comunicacaoAberta, &app, [&] {
        if (partindo) {
            partindo = false;
            systemd::notifyReady(QStringLiteral("Comunicação iniciada."));
        } else {
            systemd::notifyStatus(QStringLiteral("Comunicação iniciada."));
        }
    });
    QObject::connect(&driver, &MachineDriver::comunicacaoRecusada, &app, [&](const QString& texto) {
        if (!partindo) {
            systemd::notifyStatus(texto);
            return;
        }
        // The driver has said it in the log already.
        partindo = false;
        gCodigoSaida = kExitPortUnavailable;
        if (gParar) gParar();
    });
    if (papel) {
        // Communication starts when the lease is taken, whatever --start says.
        papel->start();
        systemd::notifyReady(QStringLiteral("Servidor de um par: aguardando a concessão."));
    } else if (opcoes.iniciar) {
        QTimer::singleShot(0, &driver, [&driver] { driver.IniciaComunicacao(); });
    } else {
        systemd::notifyReady(QStringLiteral("Aguardando o comando de iniciar."));
    }
    const int codigo = app.exec();
    // Everything is stopped and every write is committed.
    terminar(codigo);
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
    zelvar::terminar(zelvar::run(*app, janela));
}
