/*
 * Runs readLinkSettings over a table of ini texts and key file contents, each case in a temporary
 * home of its own. The write helper lays out the files first, then the key, the flag for
 * unverified terminals and the number of problems are compared with the table.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "data/link_settings.h"

namespace zelvar::test {
namespace {

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

TEST(LinkSettings, KeyFromTheSettingOrTheKeyFileAndTheExplicitOpening) {
    struct Case {
        const char* name;
        QByteArray ini;
        QByteArray keyFile;  // site.key; empty: none
        QByteArray key;
        bool allow;
        int problems;
    };
    const Case cases[] = {
        {"nothing", "", "", "", false, 0},
        {"default key file", "", " abc123 \n", "abc123", false, 0},
        {"key in the settings wins", "[Link]\nSiteKey=inline\nSiteKeyFile=site.key\n", "arquivo\n",
         "inline", false, 1},
        {"named key file missing", "[Link]\nSiteKeyFile=outra.key\n", "arquivo\n", "", false, 1},
        {"empty key file", "", "\n", "", false, 1},
        {"explicit opening", "[Link]\nAllowUnverifiedTerminals=true\n", "", "", true, 0},
        {"anything else keeps it closed", "[Link]\nAllowUnverifiedTerminals=sim\n", "", "", false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString ini = QDir(home.path()).filePath("zelvar.ini");
        write(ini, c.ini);
        // With an empty keyFile no file is made at all. A key file without a key therefore needs a
        // lone newline in the table, and that case counts as one problem where the missing default
        // file counts as none.
        if (!c.keyFile.isEmpty()) write(QDir(home.path()).filePath("site.key"), c.keyFile);
        const LinkSettings s = readLinkSettings(home.path(), ini);
        EXPECT_EQ(s.siteKey, c.key);
        EXPECT_EQ(s.allowUnverified, c.allow);
        EXPECT_EQ(s.problems.size(), c.problems) << s.problems.join(" | ").toStdString();
        // No problem text may repeat the key. The check for an empty key is needed because every
        // string contains the empty one.
        for (const QString& p : s.problems) EXPECT_FALSE(!c.key.isEmpty() && p.contains(c.key));
    }
}

}  // namespace
}  // namespace zelvar::test
