#pragma once

#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <memory>

namespace zelvar {

// One attempt to open a prepared connection (see prepareDatabase), made on a thread of
// its own so that the caller waits for it no longer than it chooses. The Qt driver hands
// the client library no connect time-out, and a Firebird server that accepted the TCP
// connection and then stopped answering (paused, swapped out, half its network gone)
// holds an attach for as long as TCP lets it.
//
// While the attempt runs the connection belongs to it: the caller must not touch that
// QSqlDatabase (nor any copy of it) until finished() says so. An attempt the caller gave up
// on goes on by itself; once it ends the connection is the caller's again, open or not.
//
//   auto attempt = ConnectAttempt::start(prepareDatabase(name, settings));
//   if (!attempt->waitFor(std::chrono::seconds(10))) { /* not yet: keep it, try later */ }
//   else if (attempt->succeeded()) { /* QSqlDatabase::database(name) is open */ }
class ConnectAttempt {
  public:
    static std::shared_ptr<ConnectAttempt> start(QSqlDatabase db);

    // Waits until the attempt is over or `timeout` has passed; true when it is over.
    bool waitFor(std::chrono::milliseconds timeout);
    bool finished() const;
    // Only meaningful once finished: whether the connection opened, and why not.
    bool succeeded() const;
    QString error() const;

    struct State;
    explicit ConnectAttempt(std::shared_ptr<State> state);

  private:
    std::shared_ptr<State> state_;
};

}  // namespace zelvar
