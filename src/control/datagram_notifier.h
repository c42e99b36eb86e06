#pragma once

#include <QString>
#include <functional>

#include "common/log_line.h"
#include "data/main_app_notifier.h"

namespace zelvar {

// The window messages of the main application, as datagrams on a local socket: one
// datagram per message, the text "msg;wParam;lParam" (e.g. "1127;5;0"), sent to the
// Unix-domain socket kNomeSocket in a folder. Whoever stands for the main application binds
// that socket and reads. Posting never blocks: when nobody listens the message is dropped,
// as a window message to a window that does not exist; when the listener is too slow and
// its queue is full, the message is dropped too (logged once) and nothing grows here.
class DatagramNotifier final : public MainAppNotifier {
  public:
    using LogSink = ::zelvar::LogSink;

    // The socket's name: the window class of the main application.
    static constexpr const char* kNomeSocket = "TfrmPrincipalControlador";

    explicit DatagramNotifier(const QString& pasta, LogSink log = {});
    ~DatagramNotifier() override;
    DatagramNotifier(const DatagramNotifier&) = delete;
    DatagramNotifier& operator=(const DatagramNotifier&) = delete;

    void post(int msg, qint64 wParam, qint64 lParam) override;

    // The path datagrams go to.
    const QString& caminho() const { return caminho_; }
    // Messages handed to a listener, and dropped because nobody listened or it was full.
    quint64 enviadas() const { return enviadas_; }
    quint64 descartadas() const { return descartadas_; }

    // The path of the socket in `pasta`.
    static QString caminhoEm(const QString& pasta);
    // The text of one message.
    static QByteArray texto(int msg, qint64 wParam, qint64 lParam);

  private:
    QString caminho_;
    LogSink log_;
    int fd_ = -1;
    bool avisadoCheio_ = false;
    bool avisadoErro_ = false;
    quint64 enviadas_ = 0;
    quint64 descartadas_ = 0;
};

}  // namespace zelvar
