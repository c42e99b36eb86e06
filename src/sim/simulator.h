#pragma once

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <memory>

#include "sim/sim_terminal.h"

namespace zelvar::sim {

// A fleet of simulated terminals in one process, and the line commands that drive it.
class Simulator : public QObject {
    Q_OBJECT
  public:
    explicit Simulator(QObject* parent = nullptr);
    ~Simulator() override;

    // Refuses (false) a number already in the fleet.
    bool addTerminal(const TerminalSpec& fleetEntry);
    SimTerminal* terminal(int numero) const;
    QList<SimTerminal*> terminals() const;
    int size() const { return int(terminals_.size()); }

    void setSiteKey(const QByteArray& key);
    void setReconnectDelayMs(qint64 ms);
    void connectAll(const QHostAddress& host, quint16 port);
    // Every terminal knows all of `servers` and tries them in turn.
    void connectAll(const QList<ServerAddress>& servers);
    void setServerSilenceMs(qint64 ms);
    // Terminals whose link is up.
    int onlineCount() const;

    // Runs every terminal's due delays.
    void tick();

    // One control command; the answer is one line: "ok", "error: ..." or JSON.
    QString execute(const QString& line);
    static QString helpText();

  signals:
    void commandHandled(int numero, quint8 comando);

  private:
    QMap<int, SimTerminal*> terminals_;
    QByteArray siteKey_;
    qint64 reconnectDelayMs_ = 2'000;
};

}  // namespace zelvar::sim
