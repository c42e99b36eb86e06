#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace zelvar::sim {

// A stand-in for the Orvalo external authorisation service, for tests and demos. It
// takes one request per connection (16 characters of enrolment number, ";", the plate;
// no terminator) and answers "1" (grant) or "0" (refuse). It can be told to refuse, to
// answer late, to say nothing, or to be away (not listening at all); a plate can be
// given its own answer.
class OrvaloStandIn : public QObject {
    Q_OBJECT
  public:
    enum class Answer { Grant, Refuse, Silent };

    // Longest request kept; a peer that sends more is dropped.
    static constexpr int kMaxRequest = 256;
    // A request is taken as complete once nothing more came for this long.
    static constexpr int kQuietMs = 20;

    explicit OrvaloStandIn(QObject* parent = nullptr);
    ~OrvaloStandIn() override;

    // Listens for requests (port 0 picks one); also "back" after away().
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    // Stops listening and drops every connection: the service is away.
    void away();
    quint16 port() const { return port_; }
    bool listening() const { return server_.isListening(); }

    void setAnswer(Answer a) { answer_ = a; }
    void setDelayMs(int ms) { delayMs_ = ms; }
    // The plate (as sent: no "-", capitals) gets its own answer.
    void setPlateAnswer(const QString& plate, Answer a) { plates_.insert(plate, a); }
    void clearPlateAnswers() { plates_.clear(); }

    // Requests received, oldest first, as text.
    const QStringList& requests() const { return requests_; }

    // One control line ("answer grant", "delay 300", "plate ABC1D23 refuse", "away",
    // "back", "requests", "help"); the answer text.
    QString execute(const QString& line);

  signals:
    void requestReceived(const QString& request);

  private:
    void onConnection();
    void onRead(QTcpSocket* s);
    void respond(QTcpSocket* s);

    QTcpServer server_;
    quint16 port_ = 0;
    QHostAddress address_ = QHostAddress::LocalHost;
    Answer answer_ = Answer::Grant;
    int delayMs_ = 0;
    QHash<QString, Answer> plates_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QStringList requests_;
};

}  // namespace zelvar::sim
