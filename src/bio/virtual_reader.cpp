#include "bio/virtual_reader.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace zelvar {

namespace {

// Connects to the reader (which opens its socket when it is opened itself: tried again
// until the limit), writes `dados` and leaves.
bool escrever(const QString& socketPath, const QByteArray& dados, int timeoutMs, QString* error) {
    const QDeadlineTimer prazo(timeoutMs);
    // A local socket name that is not an absolute path is taken as a name in the system's
    // temporary folder: a path relative to here must be made absolute first.
    const QString caminho = QFileInfo(socketPath).absoluteFilePath();
    QLocalSocket s;
    for (;;) {
        s.connectToServer(caminho);
        if (s.waitForConnected(int(qMax<qint64>(1, prazo.remainingTime())))) break;
        if (prazo.hasExpired()) {
            if (error)
                *error = QStringLiteral("leitor virtual em %1: %2").arg(caminho, s.errorString());
            return false;
        }
        QThread::msleep(20);
    }
    s.write(dados);
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(int(qMax<qint64>(1, prazo.remainingTime())))) {
            if (error)
                *error =
                    QStringLiteral("leitor virtual não recebeu a imagem: %1").arg(s.errorString());
            return false;
        }
    s.disconnectFromServer();
    return true;
}

QByteArray cabecalho(qint32 a, qint32 b) {
    const qint32 c[2] = {a, b};
    return QByteArray(reinterpret_cast<const char*>(c), sizeof c);
}

}  // namespace

bool layOnVirtualReader(const QString& socketPath, const FingerImage& image, int timeoutMs,
                        QString* error) {
    // The width and height (32-bit, this machine's order), then the pixels.
    return escrever(socketPath, cabecalho(image.width, image.height) + image.pixels, timeoutMs,
                    error);
}

bool sendToVirtualReader(const QString& socketPath, qint32 command, qint32 argument,
                         int timeoutMs, QString* error) {
    return escrever(socketPath, cabecalho(command, argument), timeoutMs, error);
}

}  // namespace zelvar
