#pragma once

#include <QTcpServer>

namespace zelvar {

// The terminal port's listener: Qt's, for its listening and its errors, but every
// connection it accepts is handed on as a bare descriptor (to the link's reactor) instead
// of becoming a socket of the event loop.
class LinkListener final : public QTcpServer {
    Q_OBJECT
  public:
    using QTcpServer::QTcpServer;

  signals:
    // The receiver owns the descriptor from here: it must adopt or close it.
    void accepted(qintptr descriptor);

  protected:
    void incomingConnection(qintptr descriptor) override { emit accepted(descriptor); }
};

}  // namespace zelvar
