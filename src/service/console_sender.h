#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <map>
#include <memory>

#include "service/console_json.h"

class QWebSocket;

namespace zelvar {

// The console pages' sockets: each message, already made into JSON (UTF-8, sent as a
// binary frame so nothing is converted again per page), goes to every page whose first
// picture it has; what a page asks comes back as `request`. A page that does
// not take what it is sent is cut rather than buffered for.
class ConsoleSender final : public QObject {
    Q_OBJECT
  public:
    // More than this waiting for a page and it is cut: it connects again and starts from a
    // fresh picture (the page does that by itself).
    static constexpr qint64 kMaxPendingBytes = 1 << 20;

    // Takes a page's socket; it gets nothing until its first picture (`first`).
    void add(int id, std::unique_ptr<QWebSocket> socket, const ConsoleViewer& viewer);
    void first(int id, const QByteArray& message);
    // One message for every page that has its first picture.
    void broadcast(const QByteArray& message);
    void sendTo(int id, const QByteArray& message);
    // Closes a page (its session ended), or every page of a session.
    void close(int id, const QString& reason);
    void closeSession(const QByteArray& token, const QString& reason);
    void closeAll();

    int count() const { return int(pages_.size()); }
    // The sessions of the open pages, each once.
    QList<QByteArray> tokens() const;

  signals:
    // A page asked something ("detail", "start", "stop"): for the feed to check and do.
    void request(int id, const QByteArray& token, const QString& user, bool mayControl,
                 const QJsonObject& message);

  private:
    struct Page {
        std::unique_ptr<QWebSocket> socket;
        ConsoleViewer viewer;
        bool started = false;
    };
    void send(int id, const QByteArray& message);
    // Out of the list, then closed with `reason` or cut.
    void drop(int id, const QString& reason = {});

    std::map<int, Page> pages_;
};

}  // namespace zelvar
