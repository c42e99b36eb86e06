#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <functional>
#include <memory>

#include "service/console_json.h"

namespace zelvar {

class ConsoleEncoder;
class ConsoleSender;
class SiteModel;

// The web console's live feed: every page open on the console holds a WebSocket, which
// gets the whole site once and from then on only what changed, at most every `kPushMs`:
// the rows that changed, the summary when it did, the new lines of the event log. On the
// event loop the feed only notes what changed and copies its texts out of the site's
// model; one message per push is made into JSON on a thread of its own (ConsoleEncoder)
// and the same bytes go to every page (ConsoleSender), which is cut if it falls behind:
// the loop never waits on a browser.
class ConsoleFeed final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPushMs = 250;
    static constexpr int kSnapshotLogLines = 300;
    static constexpr int kMaxLogLinesPerPush = 500;
    static constexpr int kMaxClients = 64;
    // Updates handed to the encoder and not back yet; beyond this a push waits, and the
    // next one carries what changed meanwhile, so nothing piles up behind a slow encoder.
    static constexpr int kMaxEncoding = 4;

    using Viewer = ConsoleViewer;

    explicit ConsoleFeed(SiteModel& site, QObject* parent = nullptr);
    ~ConsoleFeed() override;

    // Takes a page's socket, already let in, and sends it the whole site.
    void addClient(std::unique_ptr<QWebSocket> socket, const Viewer& viewer);
    // Closes the pages of a session (its user logged out, or lost the right).
    void closeSession(const QByteArray& token);
    // Pages open now.
    int clientCount() const;

    // Checks that a page's session still holds before it acts; empty: always.
    void setSessionCheck(std::function<bool(const QByteArray& token)> check) {
        sessionCheck_ = std::move(check);
    }

    // What a page gets first.
    ConsoleUpdate snapshot(const Viewer& viewer) const;
    // Sends what changed since the last push (the timer calls it).
    void push();
    // Closes the pages whose session no longer holds (a timer calls it every minute): an
    // open page keeps its session in use, up to the session's lifetime.
    void checkSessions();

  signals:
    // A page whose user may asked to start or stop communication.
    void startRequested(const QString& user);
    void stopRequested(const QString& user);

  private:
    void onRequest(int id, const QByteArray& token, const QString& user, bool mayControl,
                   const QJsonObject& message);
    ConsoleRow rowAt(int row) const;

    SiteModel& site_;
    QThread thread_;
    ConsoleEncoder* encoder_ = nullptr;
    std::unique_ptr<ConsoleSender> sender_;
    int nextId_ = 0;
    int encoding_ = 0;
    QTimer timer_;
    QTimer sessionTimer_;
    QSet<int> dirtyRows_;
    bool allRowsDirty_ = false;
    bool summaryDirty_ = false;
    bool communicatingDirty_ = false;
    QStringList pendingLines_;
    std::function<bool(const QByteArray&)> sessionCheck_;
};

}  // namespace zelvar
