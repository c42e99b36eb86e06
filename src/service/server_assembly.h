#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/decision_gateway.h"
#include "machine/driver.h"
#include "machine/step_table.h"
#include "service/server_role.h"
#include "service/startup_steps.h"

namespace zelvar {

class CommandInterpreter;
class CommandServer;
class DataModuleTerminalSource;
class EventLog;
class FprintLayer;
class ImportadorBilhetes;
class MainAppNotifier;
class PcPrintStore;
class SiteFollowUps;
class SqlOfflineTicketDatabase;
class TDMTop;
class TcpMainAppChannel;
class TfrmMainTop;
class UserInterface;
class VexaLinkServer;

// The server's long-lived parts, built in their order and owned for the life of the
// server: the data module over the database, the terminal link, the driver and its hooks,
// the offline-ticket import (the stored tickets go from the link's event intake straight
// into it), the command port and the status channel, the PC fingerprint reader, what the
// access decision asks beyond the database. The start (service/server_start.h) calls the
// stages in order and ends the process when one refuses; the stack tests build the same
// parts through the same stages, leaving out the ports they do not open.
class ServerAssembly : public QObject {
    Q_OBJECT
  public:
    struct Setup {
        QString home;             // the home folder
        QString ownSettingsFile;  // zelvar.ini in it
        EventLog& log;
        // Where the main application's messages go. None: datagrams to the notification
        // socket of [MainApp] NotificationFolder, unless `useNotificationSocket` is off
        // (nobody is told).
        MainAppNotifier* notifier = nullptr;
        bool useNotificationSocket = true;
        // [MainApp] NotificationFolder: the notification socket's folder; empty: the home.
        QString notificationFolder;
    };
    explicit ServerAssembly(Setup setup, QObject* parent = nullptr);
    ~ServerAssembly() override;

    // How the data module works: as the server runs it unless a test says otherwise.
    struct DataOptions {
        // Decisions on the gateway's thread, refused when not in within this many seconds.
        double decisionDeadlineSeconds = DecisionGateway::kDefaultDeadlineSeconds;
        // How many connections decide side by side.
        int decisionConnections = DecisionGateway::kDefaultConnections;
        // One server of a pair ([Failover] Server): it writes only under its lease and
        // serves the terminals only while it holds it.
        std::optional<FailoverSettings> pair;
        // Offline lists read and encoded off the loop, once for every terminal that takes
        // the same list.
        bool offlineListBuilder = true;
        // The data module itself (a test injects a fault in a subclass); TDMTop otherwise.
        std::function<std::unique_ptr<TDMTop>(const QString& home, const QString& ownSettingsFile,
                                              MainAppNotifier* notifier)>
            makeModule;
    };
    // Builds the data module (and the role of a server of a pair) and attaches the
    // database; false, with the reason in `erro`, when it cannot.
    bool attachDatabase(const DataOptions& options, QString* erro);

    // The command port (PORTACONTROLADOR + 1) and the status channel; why not, when the
    // start must end.
    std::optional<StartRefusal> openCommandPort();
    // The fingerprint reader on this PC, when a terminal in operation is paired with it:
    // started and loaded with the stored prints.
    void startPcReader();

    struct MachineOptions {
        StepTable steps = defaultStepTable();
        bool autoRun = true;  // the driver on its own timers; false: a test steps it
        bool debug = false;
        // What the access decision asks beyond the database (inspection draw, personal
        // messages, Orvalo); off: nobody is drawn, nothing said, nobody asked.
        bool accessServices = true;
        // The daily exception report, for a failure a step or a handler contained.
        std::function<void(const QString&)> reportFailure;
        // Changes the driver's hooks after the server's own (a test's status texts).
        std::function<void(DriverHooks&)> adjustHooks;
    };
    // The terminal source, the driver over the link, the data module and `ui`, the
    // offline-ticket import and the access services.
    void buildMachine(UserInterface& ui, const MachineOptions& options);

    // The main application's commands from the command port, run on the driver, the
    // terminal table, the data module's notifier and the PC reader.
    CommandInterpreter& buildCommandInterpreter();

    // The window's buttons start and stop communication; closing it (the question answered
    // yes) runs `fechar`; a failure it contained goes to `reportFailure`.
    void wireWindow(TfrmMainTop& janela, std::function<void()> fechar,
                    std::function<void(const QString&)> reportFailure);

    const Setup& setup() const { return setup_; }
    TDMTop& dm() { return *dm_; }
    VexaLinkServer& link() { return *link_; }
    MachineDriver& driver() { return *driver_; }
    ImportadorBilhetes& importer() { return *importador_; }
    CommandServer& commandServer() { return *comandos_; }
    TcpMainAppChannel& mainAppChannel() { return *portix_; }
    MainAppNotifier* notifier() const { return notificador_; }
    FprintLayer* pcReader() const { return leitorPc_.get(); }
    PcPrintStore& pcPrints() { return *digitaisPc_; }
    bool machineBuilt() const { return driver_ != nullptr; }
    CommandInterpreter& commandInterpreter() { return *interprete_; }
    // The role of a server of a pair; none for a server alone.
    ServerRole* role() const { return papel_.get(); }

    // The offline-ticket import made anew, as a server started again has it: what the old
    // one had not kept is its terminal's to send again, and is recognised when it comes.
    void restartImport();

    // Stops communication and writes what waits (passages, monthly-file lines), in the
    // order a stopping server needs; the journal stops last.
    void stop();

  private:
    std::unique_ptr<ImportadorBilhetes> makeImport();

    Setup setup_;
    std::unique_ptr<MainAppNotifier> proprioNotificador_;
    MainAppNotifier* notificador_ = nullptr;
    std::unique_ptr<VexaLinkServer> link_;
    std::unique_ptr<CommandServer> comandos_;
    std::unique_ptr<TcpMainAppChannel> portix_;
    std::unique_ptr<TDMTop> dm_;
    std::unique_ptr<PcPrintStore> digitaisPc_;
    std::unique_ptr<FprintLayer> leitorPc_;
    std::unique_ptr<SqlOfflineTicketDatabase> bancoColeta_;
    std::unique_ptr<ImportadorBilhetes> importador_;
    std::unique_ptr<DataModuleTerminalSource> fonte_;
    std::unique_ptr<ServerRole> papel_;
    std::unique_ptr<SiteFollowUps> seguimentos_;
    // Last: they go first, before everything they reach.
    std::unique_ptr<MachineDriver> driver_;
    std::unique_ptr<CommandInterpreter> interprete_;
};

}  // namespace zelvar
