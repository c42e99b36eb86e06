// Who gets into the web console: the users file (argon2id hashes, 0600, lines that are not
// users said and skipped), the sessions (ended when unused or at logout) and the bound on
// failed logins, per name and per address, on the process clock.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "common/clock.h"
#include "service/console_sessions.h"
#include "service/console_users.h"

namespace zelvar::test {
namespace {

// Drives the users file, the sessions and the login limiter directly, with no web server. The file
// tests write to a temporary folder and load the result into a fresh object, so what is checked
// has passed through the disk. The session and limiter tests replace the process clock with a
// manual one, which lets them step to either side of a time limit without waiting.
TEST(ConsoleUsers, AUsersFileHoldsHashesOnlyReadsBackAndChecksPasswords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = ConsoleUsers::pathIn(dir.path());
    ConsoleUsers users;
    users.set(QStringLiteral("ana"), "senha da ana", true);
    users.set(QStringLiteral("bia"), "senha-da-bia", false);
    QString erro;
    ASSERT_TRUE(users.save(path, &erro)) << erro.toStdString();

    QFile f(path);
    // In Qt's permission flags the low two hex digits are group and others, so 0x0077 covers read,
    // write and execute for both.
    EXPECT_EQ(f.permissions() & 0x0077, QFileDevice::Permissions{}) << "readable by others";
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Both passwords contain this word and neither name does, so one search covers the two.
    EXPECT_FALSE(text.contains("senha")) << text.toStdString();
    EXPECT_TRUE(text.contains("ana:control:$argon2id$")) << text.toStdString();

    ConsoleUsers read;
    ASSERT_TRUE(read.load(path, &erro)) << erro.toStdString();
    EXPECT_EQ(read.names(), (QList<QString>{QStringLiteral("ana"), QStringLiteral("bia")}));
    EXPECT_TRUE(read.find(QStringLiteral("ana"))->mayControl);
    EXPECT_FALSE(read.find(QStringLiteral("bia"))->mayControl);
    EXPECT_TRUE(read.verify(QStringLiteral("ana"), "senha da ana"));
    EXPECT_FALSE(read.verify(QStringLiteral("ana"), "senha-da-bia"));
    EXPECT_FALSE(read.verify(QStringLiteral("ana"), ""));
    EXPECT_FALSE(read.verify(QStringLiteral("carla"), "senha da ana"));

    // A new password replaces the old; a removed user is out.
    read.set(QStringLiteral("ana"), "outra", false);
    EXPECT_FALSE(read.verify(QStringLiteral("ana"), "senha da ana"));
    EXPECT_TRUE(read.verify(QStringLiteral("ana"), "outra"));
    EXPECT_TRUE(read.remove(QStringLiteral("bia")));
    EXPECT_FALSE(read.find(QStringLiteral("bia")));
}

TEST(ConsoleUsers, LinesThatAreNotUsersAreSaidByNumberAndTheGoodOnesKept) {
    // One valid hash serves all the lines, so each bad line fails for the reason it is labelled
    // with.
    const QByteArray hash = ConsoleUsers::hashPassword("x");
    ASSERT_TRUE(hash.startsWith("$argon2id$"));
    struct Case {
        const char* what;
        QByteArray line;
    };
    const std::vector<Case> cases = {
        {"unknown right", "eva:admin:" + hash},
        {"no hash", "eva:view"},
        {"a name with a space", "eva maria:view:" + hash},
        {"a password in clear", "eva:view:senha"},
        {"a name too long", QByteArray(33, 'e') + ":view:" + hash},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QFile f(ConsoleUsers::pathIn(dir.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# users\n\nana:view:" + hash + "\n" + c.line + "\n");
        f.close();
        ConsoleUsers users;
        QString erro;
        // False here does not mean nothing was loaded: ana is still usable afterwards.
        EXPECT_FALSE(users.load(f.fileName(), &erro)) << c.what;
        EXPECT_TRUE(erro.contains(QStringLiteral("linha 4")))
            << c.what << ": " << erro.toStdString();
        EXPECT_EQ(users.names(), QList<QString>{QStringLiteral("ana")}) << c.what;
        EXPECT_TRUE(users.verify(QStringLiteral("ana"), "x")) << c.what;
    }
}

TEST(ConsoleSessions, ASessionEndsWhenLeftUnusedAtLogoutAndWithItsUser) {
    // Declared before the ScopedClock so that it outlives it, as locals are destroyed in reverse
    // order.
    ManualClock relogio;
    ScopedClock usar(relogio);
    ConsoleSessions sessions;
    const QByteArray ana = sessions.open(QStringLiteral("ana"), true);
    const QByteArray bia = sessions.open(QStringLiteral("bia"), false);
    EXPECT_EQ(ana.size(), 64);
    EXPECT_NE(ana, bia);
    ASSERT_TRUE(sessions.use(ana));
    EXPECT_TRUE(sessions.use(ana)->mayControl);
    EXPECT_FALSE(sessions.use("0123"));

    // Used now and then it lasts; left alone past the idle time it ends.
    relogio.advanceMs(ConsoleSessions::kIdleMs - 1000);
    // This use restarts ana's idle time; bia has been idle since opening.
    EXPECT_TRUE(sessions.use(ana));
    relogio.advanceMs(ConsoleSessions::kIdleMs + 1);
    EXPECT_FALSE(sessions.use(ana));
    EXPECT_FALSE(sessions.use(bia));

    const QByteArray again = sessions.open(QStringLiteral("ana"), true);
    const QByteArray other = sessions.open(QStringLiteral("ana"), true);
    sessions.close(again);
    EXPECT_FALSE(sessions.use(again));
    EXPECT_TRUE(sessions.use(other));
    // The returned list holds just the session this call ended: the one closed above and the one
    // that expired earlier are not in it.
    EXPECT_EQ(sessions.closeUser(QStringLiteral("ana")), QList<QByteArray>{other});
    EXPECT_FALSE(sessions.use(other));

    // Not forever, however much it is used.
    const QByteArray busy = sessions.open(QStringLiteral("bia"), false);
    // Steps of half the idle time keep the session from ever expiring as unused. The loop also
    // runs at t = 0, so the clock moves one step more than t counts and ends past the lifetime: a
    // lifetime of 10 steps gives 11 advances.
    for (qint64 t = 0; t <= ConsoleSessions::kLifetimeMs; t += ConsoleSessions::kIdleMs / 2) {
        relogio.advanceMs(ConsoleSessions::kIdleMs / 2);
        sessions.use(busy);
    }
    EXPECT_FALSE(sessions.use(busy));
}

TEST(LoginLimiter, FailuresLockTheNameAndTheAddressUntilTheLockHasPassed) {
    ManualClock relogio;
    ScopedClock usar(relogio);
    LoginLimiter limiter;
    const QString casa = QStringLiteral("10.0.0.5");
    // Stops one short of the limit, so the next failure is the one that locks.
    for (int i = 0; i < LoginLimiter::kMaxFailures - 1; ++i) {
        limiter.failed(QStringLiteral("ana"), casa);
        relogio.advanceMs(1000);
    }
    EXPECT_TRUE(limiter.allowed(QStringLiteral("ana"), casa));
    limiter.failed(QStringLiteral("ana"), casa);
    // The name, from anywhere; and anyone from that address.
    EXPECT_FALSE(limiter.allowed(QStringLiteral("ana"), QStringLiteral("10.0.0.9")));
    EXPECT_FALSE(limiter.allowed(QStringLiteral("bia"), casa));
    // Neither this name nor this address has reached the limit, so the lock is not global.
    EXPECT_TRUE(limiter.allowed(QStringLiteral("bia"), QStringLiteral("10.0.0.9")));

    relogio.advanceMs(LoginLimiter::kLockMs - 1);
    EXPECT_FALSE(limiter.allowed(QStringLiteral("ana"), QStringLiteral("10.0.0.9")));
    // The lock runs from the last failure and is over at exactly kLockMs, not one millisecond
    // later.
    relogio.advanceMs(1);
    EXPECT_TRUE(limiter.allowed(QStringLiteral("ana"), casa));
    // A failure after the lock counts from one again.
    limiter.failed(QStringLiteral("ana"), casa);
    EXPECT_TRUE(limiter.allowed(QStringLiteral("ana"), casa));

    // Failures spread wider than the window do not add up; a good login clears the name.
    LoginLimiter spread;
    // The gap is chosen so that kMaxFailures failures in a row span more than the window. With a
    // limit of 5 there are 4 gaps of a quarter window plus 1 ms each, so the first has aged out
    // when the fifth arrives, however many follow.
    for (int i = 0; i < 3 * LoginLimiter::kMaxFailures; ++i) {
        spread.failed(QStringLiteral("ana"), casa);
        relogio.advanceMs(LoginLimiter::kWindowMs / (LoginLimiter::kMaxFailures - 1) + 1);
    }
    EXPECT_TRUE(spread.allowed(QStringLiteral("ana"), casa));
    LoginLimiter cleared;
    // Each failure comes from a different address, so only the count for the name builds up.
    for (int i = 0; i < LoginLimiter::kMaxFailures - 1; ++i)
        cleared.failed(QStringLiteral("ana"), QStringLiteral("10.0.0.%1").arg(i));
    cleared.succeeded(QStringLiteral("ana"));
    // Had the success not cleared the name, this would be failure number kMaxFailures and would
    // lock it.
    cleared.failed(QStringLiteral("ana"), QStringLiteral("10.0.0.99"));
    EXPECT_TRUE(cleared.allowed(QStringLiteral("ana"), QStringLiteral("10.0.0.98")));
}

}  // namespace
}  // namespace zelvar::test
