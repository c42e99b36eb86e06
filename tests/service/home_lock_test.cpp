#include "service/home_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/event_loop.h"

namespace zelvar::test {
namespace {

TEST(HomeLock, OneHolderAtATimeNamedByItsPidAndFreeOnceItGoes) {
    ensureApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    auto first = std::make_unique<HomeLock>(home.path());
    ASSERT_EQ(first->acquire(), HomeLock::Outcome::Acquired) << first->error().toStdString();
    EXPECT_TRUE(first->held());

    // A second lock of the same file is refused even within one process, and names the
    // holder.
    HomeLock second(home.path());
    EXPECT_EQ(second.acquire(), HomeLock::Outcome::HeldByAnother);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holderPid(), QCoreApplication::applicationPid());

    // A stale PID left in the file by an old holder does not hold anything.
    first.reset();
    QFile f(QDir(home.path()).filePath(HomeLock::kFileName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("999999\n");
    f.close();
    EXPECT_EQ(second.acquire(), HomeLock::Outcome::Acquired);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed().toLongLong(), QCoreApplication::applicationPid());
}

TEST(HomeLock, AHomeThatCannotHoldTheFileIsAFailureWithItsReason) {
    ensureApp();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The home is missing, or the lock's name is taken by a folder.
    const QString missing = QDir(base.path()).filePath("nao-existe");
    const QString blocked = QDir(base.path()).filePath("ocupada");
    ASSERT_TRUE(QDir(blocked).mkpath(HomeLock::kFileName));
    for (const QString& folder : {missing, blocked}) {
        SCOPED_TRACE(folder.toStdString());
        HomeLock lock(folder);
        EXPECT_EQ(lock.acquire(), HomeLock::Outcome::Failed);
        EXPECT_FALSE(lock.error().isEmpty());
        EXPECT_FALSE(lock.held());
    }
}

}  // namespace
}  // namespace zelvar::test
