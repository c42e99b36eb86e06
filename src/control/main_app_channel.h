#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>

#include "common/log_line.h"

namespace zelvar {

// zelvar.control: what the server tells the main application, at info level.
Q_DECLARE_LOGGING_CATEGORY(lcControl)

// The main application's own port: one text line per call (connect, send, close).
// Failures are the channel's own; the caller never waits on them.
class MainAppChannel {
  public:
    virtual ~MainAppChannel() = default;
    virtual void ComandoPortix(const QString& cmd) = 0;
};

// No connection to the main application: every line is only logged under zelvar.control,
// so what would have been sent can be read there.
class LoggingMainAppChannel final : public MainAppChannel {
  public:
    void ComandoPortix(const QString& cmd) override;
};

// The status channel: each line goes on a connection of its own to the main application
// (IPCONTROLADOR, PORTACONTROLADOR): connect, send the line and a carriage return, close.
// Nothing waits: lines queue (at most kMaxFila, the oldest dropped first) while one is on
// its way; a main application that is absent or does not answer within kLimiteConexaoMs
// loses the line, as it always did, with one log line until it answers again.
class TcpMainAppChannel final : public QObject, public MainAppChannel {
    Q_OBJECT
  public:
    using LogSink = ::zelvar::LogSink;

    static constexpr int kMaxFila = 64;
    static constexpr int kLimiteConexaoMs = 2000;

    explicit TcpMainAppChannel(LogSink log = {}, QObject* parent = nullptr);

    // Where the main application listens; an empty host sends nothing.
    void setDestino(const QString& host, quint16 porta);
    const QString& host() const { return host_; }
    quint16 porta() const { return porta_; }

    void ComandoPortix(const QString& cmd) override;

    // Lines delivered, lost (no answer, refused, dropped from a full queue), waiting.
    quint64 entregues() const { return entregues_; }
    quint64 perdidas() const { return perdidas_; }
    int pendentes() const { return int(fila_.size()) + (emCurso_ ? 1 : 0); }

  signals:
    // The line at the head of the queue is done with (delivered or lost).
    void linhaConcluida(bool entregue);

  private:
    // ConectaSocket: starts the connection for the next line, without waiting for it.
    void ConectaSocket();
    // DesconectaSocket: the line is done; the socket closes and the next line starts.
    void DesconectaSocket(bool entregue);
    void perder(const QString& motivo);
    void log(const QString& texto, QtMsgType nivel = QtInfoMsg) const;

    LogSink log_;
    QString host_;
    quint16 porta_ = 0;
    QTcpSocket socket_;
    QTimer limite_;
    std::deque<QString> fila_;
    QString linha_;
    bool emCurso_ = false;
    bool enviada_ = false;
    bool avisadoAusente_ = false;
    bool avisadoFila_ = false;
    bool avisadoSemHost_ = false;
    quint64 entregues_ = 0;
    quint64 perdidas_ = 0;
};

}  // namespace zelvar
