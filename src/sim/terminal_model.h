#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <deque>
#include <memory>

#include "sim/bio_module.h"
#include "sim/offline_list.h"
#include "sim/terminal_spec.h"

namespace zelvar::sim {

// How the terminal answers one command of the server.
struct Reply {
    enum class Kind { Ack, Nack, Data };
    Kind kind = Kind::Ack;
    QByteArray data;
    static Reply ack() { return {Kind::Ack, {}}; }
    static Reply nack() { return {Kind::Nack, {}}; }
    static Reply withData(QByteArray d) { return {Kind::Data, std::move(d)}; }
};

// One command as the terminal received it.
struct ReceivedCommand {
    quint8 comando = 0;
    quint8 pacote = 0;
    bool request = false;  // a data request (reply size in `tamanho`) rather than a send
    int tamanho = 0;
    QByteArray data;
};

// A simulated Vexa terminal without any transport: what it holds (display, LEDs, relays,
// buzzer, clock, configuration, lists, stored tickets) and what it does with each command
// of the server and each physical event (reads, passages, urn, sensors). Delays run on
// zelvar::clock(); call tick() to let them happen. Tickets to send are collected in an
// outbox that the transport drains with takeOutgoing().
class TerminalModel {
  public:
    enum class Direction { Entry, Exit };
    struct Relay {
        bool on = false;
        bool held = false;
        qint64 offAtMs = 0;
        int pulses = 0;
    };

    explicit TerminalModel(TerminalSpec fleetEntry);

    // Fingerprint module: answers the commands the terminal itself does not know.
    void setBioModule(std::unique_ptr<BioModule> module) { bio_ = std::move(module); }
    BioModule* bioModule() const { return bio_.get(); }

    // --- the server's side
    Reply onSendData(quint8 comando, const QByteArray& data, quint8 pacote);
    Reply onReceiveData(quint8 comando, int tamanhoResposta);
    // The server's answer to the ticket sent last; only CnsACK lets a stored ticket go.
    void onTicketResponse(quint8 resposta);
    void onConnected();
    void onDisconnected();

    // --- the physical side; each returns an error text, empty when done
    QString read(const QString& card, int reader = 1);
    // A read on `reader` whose card bytes are not digits (a damaged card, a dirty reader):
    // online the ticket goes to the server as it is; offline the terminal refuses it.
    QString badRead(int reader = 1);
    QString key(const QString& code);
    QString finger(const QString& id, int complement = -1);
    QString pass(std::optional<Direction> direction = std::nullopt);
    QString noPass();
    QString urn();
    QString sensor(int number, bool open);
    // Puts a ticket into the offline store as if the terminal had decided it alone.
    void storeOfflineTicket(quint8 kind, const QString& card, const QDateTime& when);

    // Runs what fell due on the clock: rotation or end of release time, urn, relay pulses,
    // loss of the server after its keep-alive limit.
    void tick();

    // Tickets to send now, in order.
    QList<QByteArray> takeOutgoing();
    bool hasOutgoing() const { return !outbox_.empty(); }

    // --- what the terminal holds
    const TerminalSpec& fleetEntry() const { return spec_; }
    int numero() const { return spec_.numero; }
    FirmwareReply firmware() const;
    FirmwareFamily family() const { return familyOf(spec_); }
    // The fingerprint module the family has on board (its model code).
    BioModuleSetup bioSetup() const;
    // Commands refused because the terminal's firmware does not have them: a server that
    // sends what a family lacks shows here.
    int unknownCommands() const { return unknownCommands_; }
    bool connected() const { return connected_; }
    bool online() const;
    QString displayLine1() const { return display1_; }
    QString displayLine2() const { return display2_; }
    bool greenLed() const { return greenLed_; }
    bool redLed() const { return redLed_; }
    const Relay& relay(int n) const { return n == 2 ? relay2_ : relay1_; }
    int shortBeeps() const { return shortBeeps_; }
    int longBeeps() const { return longBeeps_; }
    QDateTime terminalNow() const;
    bool released() const { return released_; }
    // The sense the turnstile is open in: "entry", "exit", "both"; empty when closed.
    QString releasedSense() const;
    bool urnOpen() const { return urnOpen_; }
    const OfflineList& offlineList() const { return offlineList_; }
    int cardDigits() const;
    // Stored tickets not yet acknowledged, oldest first.
    const std::deque<QByteArray>& storedTickets() const { return stored_; }
    // The last data of each command (136 keeps its packets as 136*256+packet).
    QByteArray lastBlock(quint8 comando, int pacote = 0) const;
    const std::deque<ReceivedCommand>& history() const { return history_; }
    QJsonObject stateJson() const;
    // What an operator saw happen, oldest first (display, LEDs, beeps, relays, releases,
    // events sent); each line also goes to the log.
    const std::deque<QString>& events() const { return events_; }
    // Message blocks refused as malformed, and why the last one was.
    int malformedBlocks() const { return malformedBlocks_; }
    QString lastMalformed() const { return lastMalformed_; }

    static constexpr int kHistoryLimit = 256;
    static constexpr int kEventLimit = 64;
    // Position of the biometric flag in the firmware reply.
    static constexpr int kFirmwareBiometricByte = 6;
    // Release time when the configuration gives none, in seconds.
    static constexpr int kDefaultReleaseSeconds = 5;
    // Stored tickets kept at most; the oldest goes when full (a real store is finite too).
    static constexpr int kStoreLimit = 100000;

  private:
    Reply bioOrNack(const ReceivedCommand& command);
    bool knows(quint8 comando);
    Reply applySend(quint8 comando, const QByteArray& data, quint8 pacote);
    void record(ReceivedCommand c);
    void showBlock(const QByteArray& block32);
    void setDisplay(const QString& line1, const QString& line2);
    void setLed(bool& led, bool on, const char* name);
    void relayOff(Relay& r, int n);
    void note(const QString& text);
    void emitOnline(quint8 origin, quint8 complement, const QString& card);
    void decideOffline(const QString& card, Direction d);
    Direction readerDirection(int reader) const;
    quint8 configByte(int index, quint8 fallback = 0) const;
    void startRelease(Direction d, bool both);
    void endRelease();
    void pulse(Relay& r, int n, int seconds);
    void sendNextStored();
    qint64 nowMs() const;

    TerminalSpec spec_;
    bool connected_ = false;
    QString display1_, display2_;
    bool greenLed_ = false, redLed_ = false;
    Relay relay1_, relay2_;
    int shortBeeps_ = 0, longBeeps_ = 0;
    qint64 clockOffsetMs_ = 0;

    QMap<int, QByteArray> lastBlocks_;
    std::deque<ReceivedCommand> history_;
    std::deque<QString> events_;
    int malformedBlocks_ = 0;
    int unknownCommands_ = 0;
    QString lastMalformed_;
    OfflineList offlineList_;
    qint64 lastServerMs_ = 0;

    bool released_ = false;
    bool releasedBoth_ = false;
    Direction releaseDirection_ = Direction::Entry;
    QString releaseCard_;
    qint64 releaseEndMs_ = 0;
    qint64 passAtMs_ = -1;
    bool urnOpen_ = false;
    qint64 urnAtMs_ = -1;
    bool sensors_[3] = {false, false, false};  // barrier sensors 1..3, open
    QString lastCard_;

    std::deque<QByteArray> stored_;
    // Collection: how many stored tickets the server still takes (count variant) or
    // whether the window is open (time variant), and whether one waits for its answer.
    int collectBudget_ = 0;
    bool collectWindow_ = false;
    bool storedInFlight_ = false;

    std::deque<QByteArray> outbox_;
    std::unique_ptr<BioModule> bio_;
};

}  // namespace zelvar::sim
