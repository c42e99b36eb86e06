#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QWebSocket;

namespace zelvar {

class SiteModel;

// The web console's live feed: every page open on the console holds a WebSocket, which
// gets the whole site once and from then on only what changed, at most every `kPushMs`:
// the rows that changed, the summary when it did, the new lines of the event log. One
// message is built per push and the same bytes go to every page.
//
// A page never holds the event loop back: what a page has not yet taken stays in its
// socket's buffer, and a page that falls `kMaxPendingBytes` behind is closed, so it
// connects again and starts from a fresh picture (the page does that by itself).
class ConsoleFeed final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPushMs = 250;
    static constexpr qint64 kMaxPendingBytes = 1 << 20;
    static constexpr int kSnapshotLogLines = 300;
    static constexpr int kMaxLogLinesPerPush = 500;
    static constexpr int kMaxClients = 64;
    // The close code that tells the page to connect again (it fell behind).
    static constexpr int kCloseResync = 4000;

    // Who a page is: the session's user and whether it may start and stop communication.
    struct Viewer {
        QString user;
        bool mayControl = false;
        QByteArray token;  // the session's, so logging out closes its pages
    };

    explicit ConsoleFeed(SiteModel& site, QObject* parent = nullptr);
    ~ConsoleFeed() override;

    // Takes a page's socket, already let in, and sends it the whole site.
    void addClient(std::unique_ptr<QWebSocket> socket, const Viewer& viewer);
    // Closes the pages of a session (its user logged out).
    void closeSession(const QByteArray& token);
    int clientCount() const { return int(clients_.size()); }

    // Checks that a page's session still holds before it acts; empty: always.
    void setSessionCheck(std::function<bool(const QByteArray& token)> check) {
        sessionCheck_ = std::move(check);
    }

    // The message a page gets first.
    QJsonObject snapshot(const Viewer& viewer) const;
    // Builds and sends what changed since the last push (the timer calls it).
    void push();

  signals:
    // A page whose user may asked to start or stop communication.
    void startRequested(const QString& user);
    void stopRequested(const QString& user);

  private:
    struct Client;
    void onMessage(Client* client, const QString& text);
    // Lets a page go: closed with `reason` (the page goes to the login), or cut.
    void drop(Client* client, const char* reason = nullptr);
    void send(Client* client, const QString& text);
    void markRows(int first, int last);

    SiteModel& site_;
    std::vector<std::unique_ptr<Client>> clients_;
    QTimer timer_;
    QSet<int> dirtyRows_;
    bool allRowsDirty_ = false;
    bool summaryDirty_ = false;
    bool communicatingDirty_ = false;
    QStringList pendingLines_;
    std::function<bool(const QByteArray&)> sessionCheck_;
};

}  // namespace zelvar
