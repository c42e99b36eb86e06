#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace zelvar {

// Who may open the web console, from a file of the home (console-users, 0600): one line
// per user, "name:rights:hash", the rights "view" (sees the site) or "control" (also
// starts and stops communication), the hash an argon2id string of libsodium's
// crypto_pwhash_str (salt and cost inside). Lines starting with '#' and empty lines are
// skipped. The file holds no password, and nothing here logs one.
class ConsoleUsers {
  public:
    struct User {
        QString name;
        bool mayControl = false;
        QByteArray hash;
    };

    static constexpr const char* kFileName = "console-users";
    // The file of the server whose home is `home`.
    static QString pathIn(const QString& home);

    // Reads `path`. False, with the reason in `erro` (a line named by its number), when it
    // cannot be read or a line is not a user; the good lines are kept either way.
    bool load(const QString& path, QString* erro = nullptr);
    // Writes every user to `path` (0600, replaced whole).
    bool save(const QString& path, QString* erro = nullptr) const;

    // Adds `name` or gives it a new password and rights.
    void set(const QString& name, const QByteArray& password, bool mayControl);
    bool remove(const QString& name);
    std::optional<User> find(const QString& name) const;
    int count() const { return int(users_.size()); }
    // The names, in the file's order.
    const QList<QString>& names() const { return order_; }

    // True when `password` is the user's. An unknown name costs as much as a known one,
    // so the answer's time does not tell which names exist. Takes a noticeable fraction of
    // a second by design: call it away from the event loop.
    bool verify(const QString& name, const QByteArray& password) const;

    // A name is 1 to 32 letters, digits, '.', '_' or '-'.
    static bool validName(const QString& name);
    // The argon2id hash of `password` (libsodium's interactive cost); empty on failure.
    static QByteArray hashPassword(const QByteArray& password);

  private:
    QHash<QString, User> users_;
    QList<QString> order_;
};

}  // namespace zelvar
