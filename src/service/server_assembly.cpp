#include "service/server_assembly.h"

#include <QCoreApplication>
#include <QDir>

#include "access/site_follow_ups.h"
#include "bio/fprint_layer.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "control/command_interpreter.h"
#include "control/command_server.h"
#include "control/datagram_notifier.h"
#include "control/main_app_channel.h"
#include "data/database_settings.h"
#include "data/dm_top.h"
#include "data/offline_ticket_database.h"
#include "data/pc_prints.h"
#include "link/vexa_link_server.h"
#include "machine/access_environment.h"
#include "machine/terminal_source.h"
#include "machine/ticket_import.h"
#include "service/server_role.h"
#include "ui/main_window.h"

namespace zelvar {

ServerAssembly::ServerAssembly(Setup setup, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      link_(std::make_unique<VexaLinkServer>()),
      comandos_(std::make_unique<CommandServer>()) {
    EventLog& log = setup_.log;
    notificador_ = setup_.notifier;
    if (!notificador_ && setup_.useNotificationSocket) {
        // The messages to the main application's window: datagrams to a local socket in
        // the folder of [MainApp] NotificationFolder (default: the home folder).
        const QString pasta =
            setup_.notificationFolder.isEmpty() ? setup_.home : setup_.notificationFolder;
        proprioNotificador_ = std::make_unique<DatagramNotifier>(pasta, log.sink(lcControl()));
        notificador_ = proprioNotificador_.get();
    }
    comandos_->setLog(log.sink(lcControl()));
    // The status channel: one connection per line to the main application's own port.
    portix_ = std::make_unique<TcpMainAppChannel>(log.sink(lcControl()));
}

ServerAssembly::~ServerAssembly() = default;

bool ServerAssembly::attachDatabase(const DataOptions& options, QString* erro) {
    dm_ = options.makeModule ? options.makeModule(setup_.home, setup_.ownSettingsFile, notificador_)
                             : std::make_unique<TDMTop>(setup_.home, setup_.ownSettingsFile,
                                                        notificador_, setup_.log.sink(lcData()));
    // The passages decided in one turn of the event loop share one commit.
    dm_->setGroupOnlineHistory(true);
    // Decisions on the gateway's thread: a database that does not answer in time refuses
    // that read, never stops the loop.
    dm_->setDecisionGateway(true, options.decisionDeadlineSeconds, options.decisionConnections);
    dm_->setOfflineListBuilder(options.offlineListBuilder);
    // The reads of the rules around a decision (messages, inspection, Orvalo) on a thread
    // of their own: a slow database costs a read its deadline, never the loop.
    dm_->setLookupGateway(true);
    if (options.pair) {
        papel_ = std::make_unique<ServerRole>(
            *options.pair, readDatabaseSettings(setup_.home, setup_.ownSettingsFile),
            setup_.log.sink(lcService()));
        dm_->setWriteFence(papel_->fence(), options.pair->server);
    }
    if (!dm_->Conectar(erro)) return false;
    dm_->CarregaTerminais();
    // The database going away and coming back is told to the main application too.
    dm_->setDatabaseStateHook(
        [this](bool, const QString& texto) { portix_->ComandoPortix(texto); });
    digitaisPc_ = std::make_unique<PcPrintStore>([this] { return dm_->database(); },
                                                 dm_->BASE_MENSALIDADES());
    // Commands 8 and 16 write on the look-up gateway; the load at the start reads on this
    // thread, before communication starts.
    digitaisPc_->setGateway(&dm_->lookups());
    return true;
}

std::optional<StartRefusal> ServerAssembly::openCommandPort() {
    return zelvar::openCommandPort(*dm_, *comandos_, *portix_, setup_.log);
}

void ServerAssembly::startPcReader() {
    if (!dm_->UsaTatuVeridact()) return;
    const LogSink logar = setup_.log.sink(lcMachine());
    leitorPc_ = std::make_unique<FprintLayer>(logar);
    leitorPc_->start();
    CarregaDigitais(*leitorPc_, *digitaisPc_, logar);
}

void ServerAssembly::buildMachine(UserInterface& ui, const MachineOptions& options) {
    TDMTop& dm = *dm_;
    EventLog& log = setup_.log;
    bancoColeta_ = std::make_unique<SqlOfflineTicketDatabase>(
        [this] { return dm_->database(); }, dm.DBACESSO(), [this] { return dm_->Conectar(); });
    importador_ = makeImport();
    fonte_ = std::make_unique<DataModuleTerminalSource>(dm);

    DriverHooks hooks;
    hooks.recarregarTerminais = [this] { dm_->CarregaTerminais(); };
    hooks.setMsgNaoGrata = [this](const QString& l1, const QString& l2) {
        dm_->setMsgNaoGrata(l1, l2);
    };
    hooks.carregarBloquearRepetidos = [this] { dm_->CarregaBloquearRepetidos(); };
    hooks.baseAcesso = [this] { return dm_->BASE_ACESSO(); };
    hooks.baseMensalidades = [this] { return dm_->BASE_MENSALIDADES(); };
    hooks.sendStatus = [this](const QString& msg) { comandos_->SendStatus(msg); };
    hooks.relatarExcecao = options.reportFailure;
    if (options.adjustHooks) options.adjustHooks(hooks);
    driver_ = std::make_unique<MachineDriver>(*link_, dm, *fonte_, ui, log, std::move(hooks),
                                              options.steps, options.autoRun);
    driver_->setDebug(options.debug);
    driver_->setLeitorPc(leitorPc_.get());
    // Stored tickets go from the link's events to the import, which journals them in
    // groups and has each answered once it is durable.
    driver_->intake().setImportaBilhete(importador_.get());
    if (!options.accessServices) return;
    // What the access decision asks beyond the database, and its early report to the main
    // application through the status channel.
    // They are read off the loop, in one request after the decision.
    seguimentos_ = std::make_unique<SiteFollowUps>(dm.lookups(), log.sink(lcMachine()));
    // The terminal setup reads their settings again at every start of communication; the
    // questions still waiting for Orvalo go when it stops (their terminals go with the
    // roster).
    connect(driver_.get(), &MachineDriver::loopTerminado, this,
            [this] { driver_->accessEnvironment().esperas->descartarTodas(); });
    driver_->setAccessServices({.inspectionDraw = &seguimentos_->inspection(),
                                .personalMessages = nullptr,
                                .externalAuthorization = &seguimentos_->externalAuthorization(),
                                .mainApp = portix_.get(),
                                .followUps = seguimentos_.get()});
}

std::unique_ptr<ImportadorBilhetes> ServerAssembly::makeImport() {
    return std::make_unique<ImportadorBilhetes>(
        QDir(setup_.home).filePath(QStringLiteral("Korvel")), setup_.home, *bancoColeta_, *dm_,
        setup_.log);
}

void ServerAssembly::restartImport() {
    importador_.reset();
    importador_ = makeImport();
    driver_->intake().setImportaBilhete(importador_.get());
}

CommandInterpreter& ServerAssembly::buildCommandInterpreter() {
    interprete_ = std::make_unique<CommandInterpreter>(
        *comandos_, *driver_, &dm_->cdsTerminais(), dm_->notifier(), setup_.log.sink(lcControl()));
    interprete_->setLeitorPc(leitorPc_.get(), digitaisPc_.get());
    return *interprete_;
}

void ServerAssembly::wireWindow(TfrmMainTop& janela, std::function<void()> fechar,
                                std::function<void(const QString&)> reportFailure) {
    if (reportFailure) janela.setRelatarFalha(std::move(reportFailure));
    MachineDriver* driver = driver_.get();
    connect(&janela, &TfrmMainTop::iniciarComunicacao, driver,
            [driver] { driver->IniciaComunicacao(); });
    connect(&janela, &TfrmMainTop::pararComunicacao, driver, [driver] { driver->PararPooling(); });
    if (fechar) connect(&janela, &TfrmMainTop::fechando, this, std::move(fechar));
}

void ServerAssembly::stop() {
    // Stopping communication first takes what the terminals already sent and records the
    // passages among it that no step has handled yet (queued rotations, urn cards, gate
    // sensors).
    if (driver_) {
        driver_->PararPooling();
        driver_->PararComunicacao(true);
    }
    comandos_->fechar();
    if (!dm_) return;
    // The process ends without destructors: every passage queued goes to the database or
    // the spool now.
    dm_->gravarPassagensPendentes();
    // The monthly file gets the lines of what was collected (the journal keeps them for
    // the next start otherwise); its progress reaches the journal, which stops.
    if (importador_) importador_->arquivo().waitIdle(2000);
    QCoreApplication::sendPostedEvents();
    dm_->encerrarDiario();
    // With the journal in the database, the lease goes back to the other server.
    if (papel_) papel_->stop(2000);
}

}  // namespace zelvar
