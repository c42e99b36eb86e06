/*
 * Keeps the console's users in memory and moves them to and from a text file. A hash holds each
 * user's data by name, and a separate list holds the order in which the names are written back, so
 * every change has to touch both. `set` and `remove` change memory only, until `save` is called.
 * `save` writes just its own heading and the users, so other comments and any line `load` refused
 * are gone from the file afterwards.
 */
#include "service/console_users.h"

#include <sodium.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include "common/private_file.h"

namespace zelvar {

namespace {

bool sodiumReady() {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static runs it once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Verified against when the name is unknown, so both answers take the same time.
const QByteArray& decoyHash() {
    static const QByteArray decoy = ConsoleUsers::hashPassword("decoy");
    return decoy;
}

}  // namespace

QString ConsoleUsers::pathIn(const QString& home) {
    return QDir(home).filePath(QLatin1String(kFileName));
}

bool ConsoleUsers::validName(const QString& name) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
    return shape.match(name).hasMatch();
}

QByteArray ConsoleUsers::hashPassword(const QByteArray& password) {
    if (!sodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    // The salt is new on each call, so hashing the same password twice gives different strings and
    // comparing them proves nothing. It fails mostly when the memory it needs cannot be had.
    if (crypto_pwhash_str(out, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QByteArray(out);
}

bool ConsoleUsers::load(const QString& path, QString* erro) {
    // Cleared before the file is opened: a failed open leaves no users.
    users_.clear();
    order_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (erro) *erro = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    bool ok = true;
    int numero = 0;
    while (!file.atEnd()) {
        // Skipped lines count too, so the number matches a text editor's.
        ++numero;
        const QByteArray linha = file.readLine().trimmed();
        if (linha.isEmpty() || linha.startsWith('#')) continue;
        // Neither a valid name nor an argon2 string contains ':', so a good line gives exactly
        // three fields.
        const QList<QByteArray> campos = linha.split(':');
        const QString name = campos.size() == 3 ? QString::fromUtf8(campos[0]) : QString();
        const bool rightsKnown =
            campos.size() == 3 && (campos[1] == "view" || campos[1] == "control");
        if (!validName(name) || !rightsKnown || !campos[2].startsWith("$argon2")) {
            // Only the first bad line is reported; reading goes on.
            if (ok && erro)
                *erro = QStringLiteral("%1, linha %2: não é \"nome:view|control:hash\".")
                            .arg(path)
                            .arg(numero);
            ok = false;
            continue;
        }
        // For a repeated name the last line's rights and hash win, at the first line's place in
        // the order.
        if (!users_.contains(name)) order_.append(name);
        users_.insert(name, User{name, campos[1] == "control", campos[2]});
    }
    return ok;
}

bool ConsoleUsers::save(const QString& path, QString* erro) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (erro) *erro = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Set on the temporary file, before any hash is written to it.
    file.setPermissions(permissionsFor(FileReaders::Service));
    file.write(
        "# Usuários do console web do Zelvar: nome:view|control:hash (zelvarctl "
        "console-user).\n");
    for (const QString& name : order_) {
        const User& u = users_[name];
        file.write(name.toUtf8() + ':' + (u.mayControl ? "control" : "view") + ':' + u.hash + '\n');
    }
    // A failed write above also shows up here, and the old file then stays as it was.
    if (!file.commit()) {
        if (erro) *erro = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // False here comes with the new file already in place.
    return restrictTo(path, FileReaders::Service);
}

void ConsoleUsers::set(const QString& name, const QByteArray& password, bool mayControl) {
    if (!users_.contains(name)) order_.append(name);
    users_.insert(name, User{name, mayControl, hashPassword(password)});
}

bool ConsoleUsers::remove(const QString& name) {
    order_.removeAll(name);
    return users_.remove(name) > 0;
}

// A copy, so it outlives a later `load` or `remove`.
std::optional<ConsoleUsers::User> ConsoleUsers::find(const QString& name) const {
    const auto it = users_.constFind(name);
    if (it == users_.cend()) return std::nullopt;
    return *it;
}

bool ConsoleUsers::verify(const QString& name, const QByteArray& password) const {
    if (!sodiumReady()) return false;
    const auto it = users_.constFind(name);
    const QByteArray& hash = it == users_.cend() || it->hash.isEmpty() ? decoyHash() : it->hash;
    const bool matches = crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                                  quint64(password.size())) == 0;
    return matches && it != users_.cend();
}

}  // namespace zelvar
