#include "service/server_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "bio/fprint_layer.h"
#include "common/command_line.h"
#include "common/error_log_file.h"
#include "common/event_log.h"
#include "common/exception_report.h"
#include "common/log_categories.h"
#include "common/log_handler.h"
#include "common/private_file.h"
#include "control/command_interpreter.h"
#include "control/command_server.h"
#include "control/main_app_channel.h"
#include "data/dm_top.h"
#include "data/server_settings.h"
#include "link/vexa_link_server.h"
#include "machine/ticket_import.h"
#include "model/vexa.h"
#include "protocol/estados.h"
#include "service/health_server.h"
#include "service/home_lock.h"
#include "service/server_assembly.h"
#include "service/server_health.h"
#include "service/settings_reload.h"
#include "service/startup_steps.h"
#include "service/stop_signals.h"
#include "service/systemd_service.h"
#include "service/web_console.h"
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

// Turns the traces on: zelvar.trace with --debug or [Log] Trace=true, zelvar.link.frames
// for the terminals of --trace-link (or else [Link] TraceTerminals). QT_LOGGING_RULES
// still has the last word. Returns whose frames the link prints.
// `usado`, when given, gets the frame trace's setting as applied.
LinkTraceFilter ligarTraces(const ServerOptions& o, const ServerSettings& proprio, EventLog& log,
                            QString* usado = nullptr) {
    QStringList regras;
    if (o.debug || proprio.trace) regras << QStringLiteral("zelvar.trace=true");
    const QString texto = o.traceLink.value_or(proprio.traceTerminals);
    if (usado) *usado = texto;
    auto filtro = LinkTraceFilter::parse(texto);
    if (!filtro) {
        log.warning(lcService(), QStringLiteral("Lista de terminais do trace inválida: ") + texto);
        filtro = LinkTraceFilter::none();
    }
    if (!filtro->isEmpty()) regras << QStringLiteral("zelvar.link.frames.debug=true");
    QLoggingCategory::setFilterRules(regras.join(u'\n'));
    return *filtro;
}

// --capture-link, or else [Link] CaptureTerminals: pcap files in HOME/captures.
void ligarCaptura(VexaLinkServer& link, const ServerOptions& o, const ServerSettings& proprio,
                  EventLog& log) {
    const QString texto = o.captureLink.value_or(proprio.captureTerminals);
    const auto captura = LinkTraceFilter::parse(texto);
    if (!captura)
        log.warning(lcService(),
                    QStringLiteral("Lista de terminais da captura inválida: ") + texto);
    link.setCaptureTerminals(QDir(o.home).filePath(QStringLiteral("captures")),
                             captura.value_or(LinkTraceFilter::none()));
}

}  // namespace

void endProcess(int codigo) {
    deliverQueuedLogLines();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(codigo);
}

int runServer(QCoreApplication& app, const ServerOptions& opcoes, const QString& nomeExe) {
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
    // The server's own settings, read once here and handed to the parts; what cannot be
    // used is said and its default taken.
    const ServerSettings proprio = ServerSettings::read(arquivoProprio);
    QString traceTerminais;
    const LinkTraceFilter traceLink = ligarTraces(opcoes, proprio, log, &traceTerminais);
    HeadlessUi semJanela(log.sink(lcService()));
    UserInterface* ui = &semJanela;
    semJanela.setStatusPanel(2, textoVersao());
    // What stops the start is an error, said before anything runs, so a box may wait for
    // the operator; headless (and under systemd) it is a log line.
    const auto avisarNaPartida = [&](const QString& texto) {
        if (opcoes.headless) {
            ui->informaErro(texto);
            return;
        }
        log.error(lcService(), texto);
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
    for (const QString& problema : proprio.problems) log.warning(lcService(), problema);

    const QString pathAcesso =
        QDir(opcoes.home).filePath(QStringLiteral("Korvel")) + QLatin1Char('/');
    // The main application reads the monthly ticket file through the service's group.
    if (!makeFolder(pathAcesso, FileReaders::ServiceAndGroup))
        ui->informaErro(QStringLiteral("Não foi possível criar a pasta de registros off line em ") +
                        pathAcesso);

    ServerAssembly servidor({.home = opcoes.home,
                             .ownSettingsFile = arquivoProprio,
                             .log = log,
                             .notificationFolder = proprio.notificationFolder});
    // One server of a pair ([Failover] Server): it writes only under its lease and serves
    // the terminals only while it holds it.
    std::optional<FailoverSettings> par;
    {
        QString problema;
        par = readFailoverSettings(arquivoProprio, &problema);
        if (!problema.isEmpty()) {
            avisarNaPartida(problema);
            return kExitFailed;
        }
    }
    QString erro;
    if (!servidor.attachDatabase({.decisionDeadlineSeconds = proprio.decisionDeadlineMs / 1000.0,
                                  .decisionConnections = proprio.decisionConnections,
                                  .pair = par,
                                  .makeModule = {}},
                                 &erro)) {
        const QString textos[] = {
            withDetail(QStringLiteral("Não foi possível se conectar ao banco de dados."), erro),
            QStringLiteral("Execute o Portix para configurar a conexão com o banco de dados.")};
        for (const QString& texto : textos) avisarNaPartida(texto);
        return kExitNoDatabase;
    }
    TDMTop& dm = servidor.dm();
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
    if (opcoes.minimizado) log.info(lcService(), QStringLiteral("Iniciado minimizado."));

    CommandServer& comandos = servidor.commandServer();
    comandos.setDebug(opcoes.debug);
    // A port that will not open ends the start: a server the main application or the
    // terminals cannot reach must not pass for a running one. The database is attached:
    // the process ends without detaching it, as after a stop.
    const auto recusarPartida = [&](const StartRefusal& recusa) {
        avisarNaPartida(recusa.text);
        endProcess(recusa.exitCode);
    };
    if (const auto recusa = readCommandListenAddress(arquivoProprio, proprio, comandos))
        recusarPartida(*recusa);
    if (const auto recusa = servidor.openCommandPort()) recusarPartida(*recusa);
    // The fingerprint reader on this PC: without a reader the terminals just poll.
    servidor.startPcReader();
    VexaLinkServer& link = servidor.link();
    link.setTraceTerminals(traceLink);
    ligarCaptura(link, opcoes, proprio, log);
    if (const auto recusa = applyLinkSettings(link, opcoes.home, proprio, log))
        recusarPartida(*recusa);

    const auto relatarFalha = [&relatorio](const QString& msg) {
        relatorio.AppException(msg, pilhaAtual());
    };
    ServerAssembly::MachineOptions maquina;
    maquina.debug = opcoes.debug;
    maquina.reportFailure = relatarFalha;
    servidor.buildMachine(*ui, maquina);
    MachineDriver& driver = servidor.driver();
    ImportadorBilhetes& importador = servidor.importer();

    ServerRole* papel = servidor.role();
    HealthServer saude([&] {
        HealthSnapshot s = readServerHealth(driver, dm, &importador, &comandos);
        if (papel) papel->fill(s);
        return s;
    });
    if (const auto recusa = startHealthEndpoint(saude, proprio, log)) recusarPartida(*recusa);
    // The web console, when [Console] Port is set: the site in a browser.
    std::unique_ptr<WebConsole> consoleWeb;
    {
        ConsoleSettings conf;
        if (const auto recusa = readConsoleSettings(opcoes.home, proprio, &conf))
            recusarPartida(*recusa);
        if (conf.port != 0) {
            consoleWeb = std::make_unique<WebConsole>(site);
            if (const auto recusa = startWebConsole(*consoleWeb, conf, opcoes.home, log))
                recusarPartida(*recusa);
        }
    }

    // Closing stops communication and ends this process; nothing else is touched.
    // SIGTERM, SIGINT, command 1126 and the window all come here.
    int codigoSaida = kExitDone;  // what the process ends with once it stops
    bool parando = false;
    const auto parar = [&] {
        if (parando) return;
        parando = true;
        log.info(lcService(), QStringLiteral("Encerrando o servidor."));
        systemd::notifyStopping();
        servidor.stop();
        // Not quit(): with a window, quit() first asks every window to close, and the
        // window would ask "Deseja realmente sair do Servidor?" of a stop already decided
        // (a signal, command 1126, a screenshot taken).
        if (janelaPrincipal) janelaPrincipal->setConfirmClose(false);
        app.exit(codigoSaida);
    };

    // The main application's commands. Command 1126 closes the server as a signal does,
    // from the event loop, after the command's own handler returned.
    CommandInterpreter& interprete = servidor.buildCommandInterpreter();
    interprete.setEncerrar([&app, &parar] {
        QMetaObject::invokeMethod(
            &app, [&parar] { parar(); }, Qt::QueuedConnection);
    });

    // SIGHUP: what can change while the server runs is applied, the rest waits for a restart.
    SettingsReload recarga({.home = opcoes.home,
                            .ownSettingsFile = arquivoProprio,
                            .log = log,
                            .traces =
                                [&](QString* usado) {
                                    // Read again: the file may have changed since the start.
                                    return ligarTraces(opcoes, ServerSettings::read(arquivoProprio),
                                                       log, usado);
                                },
                            .link = link,
                            .comandos = comandos,
                            .portix = servidor.mainAppChannel(),
                            .dm = dm,
                            .driver = driver},
                           traceTerminais);
    if (!installStopSignals(app, {.stop = parar,
                                  .report = [&driver] { driver.relatarDesempenho(true); },
                                  .reload =
                                      [&recarga, &consoleWeb, &opcoes] {
                                          recarga.reload();
                                          if (consoleWeb)
                                              consoleWeb->reloadUsers(
                                                  ConsoleUsers::pathIn(opcoes.home));
                                      }}))
        log.error(lcService(), QStringLiteral("Sinais de parada não instalados."));

    if (papel) {
        // The terminals are served, and the main application's commands obeyed, by the
        // active server only.
        link.setAdmission([papel] { return papel->mayServe(); });
        interprete.setEmEspera([papel] { return papel->standbyText(); });
        TcpMainAppChannel& portix = servidor.mainAppChannel();
        papel->setHooks({.startCommunication =
                             [&driver] {
                                 if (!driver.comunicando()) driver.IniciaComunicacao();
                             },
                         .stopCommunication = [&driver] { driver.PararPooling(); },
                         .tellMainApp = [&portix](const QString& t) { portix.ComandoPortix(t); },
                         .communicating = [&driver] { return driver.comunicando(); }});
    }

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
            log.info(lcService(), QStringLiteral("%1 pedido no console web por %2.")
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
        servidor.wireWindow(janela, parar, relatarFalha);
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
                         {lcService().categoryName(), ok ? QtInfoMsg : QtCriticalMsg});
            if (!ok) codigoSaida = kExitFailed;
            parar();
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
        codigoSaida = kExitPortUnavailable;
        parar();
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
    endProcess(codigo);
}

}  // namespace zelvar
