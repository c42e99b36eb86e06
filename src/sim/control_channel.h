#pragma once

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>

namespace zelvar::sim {

class Simulator;

// The simulator's line-based control: a TCP port (loopback unless told otherwise, since it
// injects reads) and, when asked, the process's standard input. Each line is one command
// of Simulator::execute; each gets one answer line.
class ControlChannel : public QObject {
    Q_OBJECT
  public:
    // Longest command line accepted; a longer one closes that control connection.
    static constexpr int kMaxLine = 4096;

    explicit ControlChannel(Simulator& sim, QObject* parent = nullptr);

    // Port 0 picks a free port; see port().
    bool listen(quint16 port, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    // Reads commands from standard input until it ends; answers go to standard output.
    void readStdin();

  signals:
    // Standard input ended.
    void stdinClosed();

  private:
    void onConnection();
    QString answer(const QString& line);

    Simulator& sim_;
    QTcpServer server_;
    QFile stdin_;
    QFile stdout_;
    QSocketNotifier* stdinNotifier_ = nullptr;
};

}  // namespace zelvar::sim
