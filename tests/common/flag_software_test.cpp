/*
 * Checks the table that maps a kind of installation to a letter: the built-in catalogue, its
 * replacement by entries from the settings, and the look-up through GetFlagSoftware, which gives
 * an empty string for an unknown kind.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "common/flag_software.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(FlagSoftware, ShippedCatalogueHasFiveKindsAndThreeLetters) {
    const TabelaFlagSoftware table = tabelaFlagSoftwarePadrao();
    EXPECT_EQ(table.size(), 5);
    const QStringList letters = table.values();
    EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), 3);
}

TEST(FlagSoftware, TableFromSettingsReplacesTheCatalogue) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath(u"zelvar.ini"_s), QSettings::IniFormat);
    QStringList rejected;
    // With no entries in the settings, the built-in catalogue is returned.
    EXPECT_EQ(lerTabelaFlagSoftware(settings, &rejected), tabelaFlagSoftwarePadrao());

    settings.setValue(u"FlagSoftware/Hotel"_s, u"h"_s);
    settings.setValue(u"FlagSoftware/PARQUE"_s, u"PQ"_s);
    settings.setValue(u"FlagSoftware/MUSEU"_s, u"1"_s);
    const TabelaFlagSoftware table = lerTabelaFlagSoftware(settings, &rejected);
    // Name and letter are put in upper case, so Hotel=h becomes HOTEL=H. The two-character "PQ"
    // and the digit "1" are refused and their names reported.
    EXPECT_EQ(table, (TabelaFlagSoftware{{u"HOTEL"_s, u"H"_s}}));
    rejected.sort();
    EXPECT_EQ(rejected, (QStringList{u"MUSEU"_s, u"PARQUE"_s}));

    setTabelaFlagSoftware(table);
    EXPECT_EQ(GetFlagSoftware(u"HOTEL"_s), u"H"_s);
    EXPECT_EQ(GetFlagSoftware(u"hotel"_s), u""_s);  // compared exactly
    EXPECT_EQ(GetFlagSoftware(u"ACESSO"_s), u""_s);
    // The table in use is shared state, so the catalogue is put back for later tests.
    setTabelaFlagSoftware(tabelaFlagSoftwarePadrao());
    EXPECT_EQ(GetFlagSoftware(u"ACESSO"_s), u"A"_s);
    EXPECT_EQ(GetFlagSoftware(u""_s), u""_s);
}

}  // namespace zelvar
