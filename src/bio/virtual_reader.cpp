#include "bio/virtual_reader.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace zelvar {

bool layOnVirtualReader(const QString& socketPath, const FingerImage& image, int timeoutMs,
                        QString* error) {
    const QDeadlineTimer prazo(timeoutMs);
    // A local socket name that is not an absolute path is taken as a name in the system's
    // temporary folder: a path relative to here must be made absolute first.
    const QString caminho = QFileInfo(socketPath).absoluteFilePath();
    QLocalSocket s;
    // The reader opens its socket when it is opened itself: try again until the limit.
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
    const qint32 cabecalho[2] = {image.width, image.height};
    s.write(reinterpret_cast<const char*>(cabecalho), sizeof cabecalho);
    s.write(image.pixels);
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

}  // namespace zelvar
