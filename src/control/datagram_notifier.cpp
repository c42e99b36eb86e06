#include "control/datagram_notifier.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace zelvar {

QString DatagramNotifier::caminhoEm(const QString& pasta) {
    return QDir(pasta).filePath(QString::fromLatin1(kNomeSocket));
}

QByteArray DatagramNotifier::texto(int msg, qint64 wParam, qint64 lParam) {
    return QByteArray::number(msg) + ';' + QByteArray::number(wParam) + ';' +
           QByteArray::number(lParam);
}

DatagramNotifier::DatagramNotifier(const QString& pasta, LogSink log)
    : caminho_(caminhoEm(pasta)), log_(std::move(log)) {
#if defined(Q_OS_UNIX)
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0 && log_)
        log_.warning(QStringLiteral("Notificações ao Portix indisponíveis: ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray nome = QFile::encodeName(caminho_);
    if (nome.size() >= int(sizeof(sockaddr_un{}.sun_path)) && log_)
        log_.warning(QStringLiteral("Notificações ao Portix: caminho longo demais: ") + caminho_);
#else
    if (log_) log_(QStringLiteral("Notificações ao Portix indisponíveis neste sistema."));
#endif
}

DatagramNotifier::~DatagramNotifier() {
#if defined(Q_OS_UNIX)
    if (fd_ >= 0) ::close(fd_);
#endif
}

void DatagramNotifier::post(int msg, qint64 wParam, qint64 lParam) {
#if defined(Q_OS_UNIX)
    if (fd_ < 0) {
        ++descartadas_;
        return;
    }
    sockaddr_un destino{};
    destino.sun_family = AF_UNIX;
    const QByteArray nome = QFile::encodeName(caminho_);
    if (nome.size() >= int(sizeof(destino.sun_path))) {
        ++descartadas_;
        return;
    }
    std::memcpy(destino.sun_path, nome.constData(), size_t(nome.size()));
    const QByteArray dados = texto(msg, wParam, lParam);
    const ssize_t n = ::sendto(fd_, dados.constData(), size_t(dados.size()), MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&destino), sizeof(destino));
    if (n == dados.size()) {
        ++enviadas_;
        return;
    }
    ++descartadas_;
    const int erro = errno;
    // Nobody listening is the normal case of a server without its main application.
    if (erro == ENOENT || erro == ECONNREFUSED || erro == ENOTDIR) return;
    if (erro == EAGAIN || erro == EWOULDBLOCK || erro == ENOBUFS) {
        if (!avisadoCheio_ && log_)
            log_.warning(
                QStringLiteral("Notificações ao Portix: o ouvinte não acompanha; mensagens "
                               "descartadas (avisado uma vez)."));
        avisadoCheio_ = true;
        return;
    }
    if (!avisadoErro_ && log_)
        log_.warning(
            QStringLiteral("Notificações ao Portix: falha ao enviar para %1: %2 (avisado uma "
                           "vez).")
                .arg(caminho_, QString::fromLocal8Bit(std::strerror(erro))));
    avisadoErro_ = true;
#else
    Q_UNUSED(msg);
    Q_UNUSED(wParam);
    Q_UNUSED(lParam);
    ++descartadas_;
#endif
}

}  // namespace zelvar
