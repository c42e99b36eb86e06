#include "control/main_app_channel.h"

#include "common/win1252.h"

namespace zelvar {

Q_LOGGING_CATEGORY(lcControl, "zelvar.control", QtInfoMsg)

void LoggingMainAppChannel::ComandoPortix(const QString& cmd) {
    qCInfo(lcControl).noquote() << QStringLiteral("Para o Portix: ") + cmd;
}

TcpMainAppChannel::TcpMainAppChannel(LogSink log, QObject* parent)
    : QObject(parent), log_(std::move(log)) {
    limite_.setSingleShot(true);
    connect(&limite_, &QTimer::timeout, this,
            [this] { perder(QStringLiteral("sem resposta em %1 ms").arg(kLimiteConexaoMs)); });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // The time limit covers only the connection attempt; from here on the disconnected signal
        // ends the line.
        limite_.stop();
        socket_.write(toWin1252(linha_ + QLatin1Char('\r')));
        enviada_ = true;
        // Closes once the line is written.
        socket_.disconnectFromHost();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // An abort() can raise this signal for a line that is already finished; emCurso_ is false
        // by then, so the line is not counted again.
        if (emCurso_) DesconectaSocket(enviada_);
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // The peer closing after it read the line is no failure.
        if (!emCurso_ || enviada_) return;
        perder(socket_.errorString());
    });
}

void TcpMainAppChannel::log(const QString& texto, QtMsgType nivel) const {
    log_.write(nivel, texto);
}

void TcpMainAppChannel::setDestino(const QString& host, quint16 porta) {
    host_ = host.trimmed();
    porta_ = porta;
    avisadoSemHost_ = false;
}

void TcpMainAppChannel::ComandoPortix(const QString& cmd) {
    qCDebug(lcControl).noquote() << QStringLiteral("Para o Portix: ") + cmd;
    if (host_.isEmpty()) {
        ++perdidas_;
        if (!avisadoSemHost_)
            log(QStringLiteral("Canal de status: IPCONTROLADOR vazio; nada é enviado ao Portix."));
        avisadoSemHost_ = true;
        return;
    }
    if (int(fila_.size()) >= kMaxFila) {
        fila_.pop_front();
        ++perdidas_;
        if (!avisadoFila_)
            log(QStringLiteral("Canal de status: fila de %1 linhas cheia; as mais antigas são "
                               "descartadas.")
                    .arg(kMaxFila),
                QtWarningMsg);
        avisadoFila_ = true;
    }
    fila_.push_back(cmd);
    if (!emCurso_) ConectaSocket();
}

void TcpMainAppChannel::ConectaSocket() {
    // The call queued by DesconectaSocket() may find that a ComandoPortix() made in between has
    // already started a line, or that nothing waits.
    if (emCurso_ || fila_.empty()) return;
    socket_.abort();
    linha_ = fila_.front();
    fila_.pop_front();
    emCurso_ = true;
    enviada_ = false;
    limite_.start(kLimiteConexaoMs);
    socket_.connectToHost(host_, porta_);
}

void TcpMainAppChannel::perder(const QString& motivo) {
    if (!emCurso_) return;
    if (!avisadoAusente_)
        log(QStringLiteral("Canal de status: o Portix não atende em %1:%2 (%3); linhas "
                           "descartadas até que atenda.")
                .arg(host_)
                .arg(porta_)
                .arg(motivo),
            QtWarningMsg);
    avisadoAusente_ = true;
    DesconectaSocket(false);
}

void TcpMainAppChannel::DesconectaSocket(bool entregue) {
    limite_.stop();
    emCurso_ = false;
    enviada_ = false;
    if (entregue) {
        ++entregues_;
        avisadoAusente_ = false;
        // Rearmed only when fewer than 32 lines wait, so a queue hovering around full does not log
        // again and again.
        if (int(fila_.size()) < kMaxFila / 2) avisadoFila_ = false;
    } else {
        ++perdidas_;
        // A connection still being tried is given up.
        if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
    }
    // Never inside the socket's own handler: the next line starts from the event loop.
    QMetaObject::invokeMethod(
        this, [this] { ConectaSocket(); }, Qt::QueuedConnection);
    emit linhaConcluida(entregue);
}

}  // namespace zelvar
