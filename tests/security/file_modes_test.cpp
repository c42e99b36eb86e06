// Files with secrets or personal data are the service's alone from the moment they
// exist, whatever the umask; the monthly ticket file is its group's too.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "common/error_log_file.h"
#include "common/exception_report.h"
#include "common/private_file.h"
#include "data/database_settings.h"
#include "data/history_spool.h"
#include "dbadmin/site_key.h"
#include "support/event_loop.h"

namespace zelvar::test {
namespace {

// Runs each writer of private files inside a temporary folder and compares the permission bits
// left on disk with the expected ones. Every test clears the umask before it creates anything, so
// the mode seen is the one the writing code asked for. Three cases are covered: files made anew, a
// settings file found too open, and a file that must keep its mode. The site key test also checks
// the key's content and that a second call leaves it alone.
int modeOf(const QString& path) {
    struct stat st {};
    // No mode equals -1, so a missing file fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// The most permissive umask a service could be started with.
class OpenUmask {
  public:
    // The umask belongs to the whole process, so the old one is kept and put back by the
    // destructor.
    OpenUmask() : previous_(::umask(0)) {}
    ~OpenUmask() { ::umask(previous_); }

  private:
    mode_t previous_;
};

TEST(FileModes, WritersCreateTheirFilesForTheServiceOnly) {
    OpenUmask open;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir dir(home.path());

    HistorySpool spool(dir.filePath("historico-pendente.jsonl"));
    HistoricoPassagem row;
    ASSERT_TRUE(spool.append(row));
    ASSERT_TRUE(spool.reject(QStringLiteral("linha ilegível")));

    setPastaLogErro(home.path());
    ASSERT_TRUE(GravaLogErroDisco(QStringLiteral("falha de teste")));
    TActiveHandleException report(home.path(), QStringLiteral("zelvar"));
    ASSERT_TRUE(report.AppException(QStringLiteral("falha"), QStringLiteral("pilha")));
    setPastaLogErro({});

    // The result is dropped: the call is here for what it does to zelvar.ini on disk.
    readValidarRepetidosColeta(dir.filePath("zelvar.ini"));

    QFile monthly(dir.filePath("202612Acessos.txt"));
    ASSERT_TRUE(openCreating(monthly, QIODevice::WriteOnly | QIODevice::Append,
                             FileReaders::ServiceAndGroup));
    monthly.close();
    ASSERT_TRUE(makeFolder(dir.filePath("Korvel"), FileReaders::ServiceAndGroup));

    QStringList files = dir.entryList(QDir::Files);
    // Without this floor, the loop below would pass over writers that left no file.
    ASSERT_GE(files.size(), 6) << files.join(' ').toStdString();
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(modeOf(dir.filePath(f)), f.endsWith("Acessos.txt") ? 0640 : 0600);
    }
    EXPECT_EQ(modeOf(dir.filePath("Korvel")), 0750);
}

TEST(FileModes, SettingsFileIsTightenedAndAnExistingFileKeepsItsMode) {
    OpenUmask open;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString ini = QDir(home.path()).filePath("zelvar.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Connection]\nPassword=segredo\n");
    f.close();
    // Starts at 0604, so the 0600 expected below can only come from the read tightening it.
    ASSERT_TRUE(QFile::setPermissions(
        ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    readValidarRepetidosColeta(ini);
    EXPECT_EQ(modeOf(ini), 0600);

    // A file the operator made keeps the mode the operator gave it.
    const QString spool = QDir(home.path()).filePath("historico-pendente.jsonl");
    // Made as 0640 because the spool's own files are 0600: an append that reset the mode would
    // show.
    ASSERT_TRUE(createIfMissing(spool, FileReaders::ServiceAndGroup));
    ASSERT_TRUE(HistorySpool(spool).append(HistoricoPassagem{}));
    EXPECT_EQ(modeOf(spool), 0640);
}

TEST(SiteKey, NewSiteGetsAPrivateKeyThatIsNeverReplaced) {
    OpenUmask open;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(ensureSiteKey(home.path()));
    const QString path = QDir(home.path()).filePath(kSiteKeyFileName);
    EXPECT_EQ(modeOf(path), 0600);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray key = f.readAll().trimmed();
    f.close();
    // 64 hex digits stand for 32 bytes.
    EXPECT_EQ(key.size(), 64);
    // fromHex skips characters that are not hex digits, so an empty result would mean the key held
    // none.
    EXPECT_NE(QByteArray::fromHex(key).toHex(), QByteArray());
    EXPECT_NE(newSiteKey(), newSiteKey());

    ASSERT_TRUE(ensureSiteKey(home.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), key) << "a second database in the folder keeps the key";

    // A missing folder is reported as failure.
    EXPECT_FALSE(ensureSiteKey(QDir(home.path()).filePath("nao-existe")));
}

}  // namespace
}  // namespace zelvar::test
