/*
 * Creates the site's key file on first use and leaves an existing one as it is.
 */
#include "dbadmin/site_key.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace zelvar {

QByteArray newSiteKey() {
    QByteArray raw(32, '\0');
    // The 32 bytes are filled as eight 32-bit words; toHex() then makes 64 digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), raw.size() / 4);
    return raw.toHex();
}

AdminResult ensureSiteKey(const QString& folder) {
    const QString path = QDir(folder).filePath(kSiteKeyFileName);
    QFile file(path);
    if (file.exists()) return AdminResult::success();
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray key = newSiteKey() + '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) ||
        !file.setPermissions(ownerOnly) || file.write(key) != key.size() || !file.flush()) {
        // The reason is read before remove() can change it. A half-written file left behind would
        // pass for the key on the next call.
        const QString why = file.errorString();
        file.remove();
        return AdminResult::failure(
            QString("não foi possível gravar a chave do local em %1: %2").arg(path, why));
    }
    return AdminResult::success();
}

}  // namespace zelvar
