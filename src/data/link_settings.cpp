/*
 * Works out the site key and the link options from the server settings and the home folder. A key
 * written in the settings wins over a key file. Trouble with the file is added to problems and the
 * result is returned without a key, so callers must look there.
 */
#include "data/link_settings.h"

#include <QDir>
#include <QFile>

namespace zelvar {

namespace {

// A key file holds one line; anything much longer is not a key file.
constexpr qint64 kMaxKeyFileSize = 4096;

}  // namespace

LinkSettings readLinkSettings(const QString& homeFolder, const QString& ownSettingsFile) {
    return readLinkSettings(homeFolder, ServerSettings::read(ownSettingsFile));
}

LinkSettings readLinkSettings(const QString& homeFolder, const ServerSettings& own) {
    LinkSettings out;
    out.allowUnverified = own.allowUnverified;
    out.listenAddress = own.listenAddress;

    const QByteArray inline_ = own.siteKey.toUtf8();
    const QString fileSetting = own.siteKeyFile;
    // QDir::filePath leaves an absolute path as it is; a relative one is taken from the home
    // folder.
    const QString keyFile =
        QDir(homeFolder)
            .filePath(fileSetting.isEmpty() ? QString::fromLatin1(kDefaultSiteKeyFile)
                                            : fileSetting);
    if (!inline_.isEmpty()) {
        out.siteKey = inline_;
        out.keySource = QStringLiteral("[Link] SiteKey");
        if (!fileSetting.isEmpty())
            out.problems
                << QStringLiteral("[Link] SiteKey definida: o arquivo %1 é ignorado").arg(keyFile);
        return out;
    }
    QFile file(keyFile);
    if (!file.exists()) {
        // A missing file is reported only if the settings name one; without the default file there
        // is simply no key.
        if (!fileSetting.isEmpty())
            out.problems << QStringLiteral("arquivo da chave do local %1 não existe").arg(keyFile);
        return out;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        out.problems << QStringLiteral("arquivo da chave do local %1 ilegível: %2")
                            .arg(keyFile, file.errorString());
        return out;
    }
    // Checked before reading, so a huge file is never loaded; exactly 4096 bytes still passes.
    if (file.size() > kMaxKeyFileSize) {
        out.problems << QStringLiteral("arquivo da chave do local %1 grande demais").arg(keyFile);
        return out;
    }
    // Trimming drops the line end an editor leaves; a file of blanks alone counts as empty.
    out.siteKey = file.readAll().trimmed();
    if (out.siteKey.isEmpty())
        out.problems << QStringLiteral("arquivo da chave do local %1 vazio").arg(keyFile);
    else
        out.keySource = keyFile;
    return out;
}

}  // namespace zelvar
