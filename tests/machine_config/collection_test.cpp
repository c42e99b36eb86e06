// Offline tickets stored in a simulated terminal are collected during its configuration
// and land in the monthly file and the history.

#include <QSettings>

#include "config_stack.h"
#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

// Drives whole collections: tickets go into a simulated terminal's store, the driver is stepped
// until that terminal reaches polling, and the results are read from the monthly file, HISTORICO
// and the terminal's own store. Site settings are changed before start(), while tickets are stored
// after it, because start() creates the terminals. The manual clock stands still unless a test
// advances it. historico() and linhasArquivoMensal() first wait for the journal and the file
// writer, so the checks don't race the import.
class CollectionTest : public ConfigStack {
  protected:
    // One fixed day, so the expected texts can spell out 04/01/2026 and 2026-01-04.
    QDateTime quando(int hora, int minuto) const {
        return QDateTime(QDate(2026, 1, 4), QTime(hora, minuto));
    }
    // Counts only history entries flagged as requests, so another entry with the same command does
    // not raise the number.
    int pedidosDeQuantidade(int n) {
        int total = 0;
        for (const auto& c : sim(n).model().history())
            if (c.request && c.comando == CMD::CMD_RECEBER_QUANTIDADE_BILHETES_OFF) ++total;
        return total;
    }
    bool emPolling(int n) { return emEstado(n, ESTADO_POLLING); }
};

TEST_F(CollectionTest, CountDrivenCollectionImportsEveryTicketAndAsksAgain) {
    start({2});
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(10, 0));
    sim(2).model().storeOfflineTicket(11, QStringLiteral("1002"), quando(10, 5));
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1003"), quando(10, 10));
    ASSERT_TRUE(runUntil([&] { return emPolling(2); })) << log.linhas().join('\n').toStdString();

    // Rows come back ordered by ACESSO, so comparing whole lists checks the import order too. Kind
    // 10 becomes E and kind 11 becomes S, and badge 1001 is padded with zeros to 16 digits.
    EXPECT_EQ(historico(), (QStringList{"0000000000001001;E;L;2;2026-01-04 10:00",
                                        "0000000000001002;S;L;2;2026-01-04 10:05",
                                        "0000000000001003;E;L;2;2026-01-04 10:10"}));
    EXPECT_EQ(linhasArquivoMensal(),
              (QStringList{"10;0000000000001001;2;04/01/2026;10:00:00;E;L;",
                           "11;0000000000001002;2;04/01/2026;10:05:00;S;L;",
                           "10;0000000000001003;2;04/01/2026;10:10:00;E;L;"}));
    // Three announced, three taken, then the count is asked again and 0 ends it.
    EXPECT_EQ(pedidosDeQuantidade(2), 2);
    EXPECT_TRUE(sim(2).model().storedTickets().empty());
    EXPECT_TRUE(log.linhas().join('\n').contains("Vexa 2: 3 bilhete(s) off-line coletado(s)."));
}

// What each kind of stored ticket leaves behind: always its line in the monthly file, a
// history row only for a released passage of a known person.
TEST_F(CollectionTest, EachTicketKindLeavesItsFileLineAndOnlyReleasedKnownPassagesARow) {
    start({2});
    struct Caso {
        quint8 tipo;
        const char* cartao;
        QString linha;
    };
    // Each line carries its own minute, so the order here must match the counter below. Badges
    // 1001 to 1003 belong to known people, which leaves the kind as the reason their tickets give
    // no row; 5555 is a released entry that fails on the person alone. The unknown kind has NUL
    // characters for direction and state, added as QChar(0) because a NUL inside a plain literal
    // would end the text there.
    const QList<Caso> casos = {
        {112, "1001", "112;0000000000001001;2;04/01/2026;08:01:00;E;B;"},  // blocked entry
        {113, "1002", "113;0000000000001002;2;04/01/2026;08:02:00;S;B;"},  // blocked exit
        {110, "5555", "110;0000000000005555;2;04/01/2026;08:03:00;E;L;"},  // nobody's badge
        {99, "1003",
         QStringLiteral("99;0000000000001003;2;04/01/2026;08:04:00;") + QChar(0) + ';' + QChar(0) +
             ';'},                                                         // unknown kind
        {111, "1004", "111;0000000000001004;2;04/01/2026;08:05:00;S;L;"},  // released exit
    };
    // Starts at 1 and grows after each use: the first case is stored at 08:01 and the fifth at
    // 08:05, the time in the only history row.
    int minuto = 1;
    for (const Caso& c : casos)
        sim(2).model().storeOfflineTicket(c.tipo, QString::fromLatin1(c.cartao),
                                          quando(8, minuto++));
    ASSERT_TRUE(runUntil([&] { return emPolling(2); }));

    QStringList esperadas;
    for (const Caso& c : casos) esperadas << c.linha;
    EXPECT_EQ(linhasArquivoMensal(), esperadas);
    EXPECT_EQ(historico(), QStringList{"0000000000001004;S;L;2;2026-01-04 08:05"});
}

TEST_F(CollectionTest, SameTicketTwiceWithRepeatCheckGivesOneRow) {
    QSettings own(QDir(home.path()).filePath("zelvar.ini"), QSettings::IniFormat);
    own.setValue(QStringLiteral("CONFIG/ValidarRepetidosColeta"), QStringLiteral("1"));
    // Writes the setting to disk now; QSettings would otherwise leave it for the event loop or its
    // destructor.
    own.sync();
    start({2});
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(9, 30));
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(9, 30));
    ASSERT_TRUE(runUntil([&] { return emPolling(2); }));
    // The repeat check spares the monthly file: both identical tickets keep their line, and only
    // the history drops one.
    EXPECT_EQ(linhasArquivoMensal().size(), 2);
    EXPECT_EQ(historico(), QStringList{"0000000000001001;E;L;2;2026-01-04 09:30"});
}

TEST_F(CollectionTest, TimeDrivenCollectionClosesItsWindowAfterThreeSeconds) {
    start({8});
    sim(8).model().storeOfflineTicket(11, QStringLiteral("1002"), quando(7, 15));
    ASSERT_TRUE(runUntil([&] { return emEstado(8, ESTADO_COLETA_BILHETES_VEXA_NET); }));
    // Without time passing the window stays open, whatever arrives.
    ASSERT_TRUE(runUntil([&] { return !historico().isEmpty(); }));
    // The clock has not moved since start(), so this counts from the opening of the window: 2.9 s
    // keeps it open through twenty passes, and 0.1 s more brings it to 3.0 s.
    manual.advanceSeconds(2.9);
    for (int i = 0; i < 20; ++i) passe();
    EXPECT_TRUE(emEstado(8, ESTADO_COLETA_BILHETES_VEXA_NET));
    manual.advanceSeconds(0.1);
    // A bare driver pass, without the event loop and terminal ticks of passe(), so EstadoAnterior
    // is read right after the window closes.
    driver->runOnePass();
    EXPECT_EQ(vexa(8).EstadoAnterior, ESTADO_COLETA_BILHETES_VEXA_NET);
    ASSERT_TRUE(runUntil([&] { return emPolling(8); }));
    EXPECT_EQ(historico(), QStringList{"0000000000001002;S;L;8;2026-01-04 07:15"});
    EXPECT_TRUE(sim(8).model().storedTickets().empty());
}

TEST_F(CollectionTest, SiteWithoutCollectionLeavesTheStoreAlone) {
    sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET VERIFICA_COLETA_MEGA = 'N'"));
    start({2});
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(10, 0));
    ASSERT_TRUE(runUntil([&] { return emPolling(2); }));
    // Zero requests means the terminal was not even asked, unlike a collection that asks and is
    // told 0.
    EXPECT_EQ(pedidosDeQuantidade(2), 0);
    EXPECT_EQ(sim(2).model().storedTickets().size(), 1u);
    EXPECT_TRUE(historico().isEmpty());
    EXPECT_TRUE(linhasArquivoMensal().isEmpty());
}

TEST_F(CollectionTest, TicketsCollectedWhileTheDatabaseIsAwayLandWhenItIsBack) {
    start({2});
    // The database goes away after the roster was built: the connection closes and
    // cannot be opened again.
    const QString ini = QDir(home.path()).filePath(QStringLiteral("Portix.ini"));
    QFile::remove(ini);
    QFile bad(ini);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[Config_BD]\nStringConexao=" + QDir(home.path()).filePath("ausente.fdb").toUtf8() +
              "\n");
    bad.close();
    // Comes after the ini is replaced, so that a reconnection finds only the missing file.
    dm->Desconectar();

    sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(11, 0));
    sim(2).model().storeOfflineTicket(11, QStringLiteral("1002"), quando(11, 1));
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1003"), quando(11, 2));
    ASSERT_TRUE(runUntil([&] { return emPolling(2); }));
    // The terminal forgot them; the server keeps them.
    EXPECT_TRUE(sim(2).model().storedTickets().empty());
    EXPECT_EQ(linhasArquivoMensal().size(), 3);
    EXPECT_EQ(dm->bilhetesNoDiario(), 3);
    // Reads through the test's own connection, which still works, so an empty list really means no
    // rows. The wait inside gives up once the database has stayed away for over 3 seconds of real
    // time.
    EXPECT_TRUE(historico().isEmpty());

    // The database is back.
    QFile::remove(ini);
    QFile good(ini);
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
    good.close();
    // The constant is in milliseconds and the clock takes seconds; dividing by 1000.0 keeps any
    // fraction.
    manual.advanceSeconds(SqlOfflineTicketDatabase::kIntervaloReabrirMs / 1000.0);
    // First call in this test, so the 3 covers everything written since the start; -1 would mean
    // the journal did not empty in time.
    EXPECT_EQ(drenarPendentes(), 3) << log.linhas().join(QLatin1Char(10)).toStdString();
    EXPECT_EQ(dm->bilhetesNoDiario(), 0);
    // The rows keep the time of each passage and the order of collection, not the moment the
    // database came back.
    EXPECT_EQ(historico(), (QStringList{"0000000000001001;E;L;2;2026-01-04 11:00",
                                        "0000000000001002;S;L;2;2026-01-04 11:01",
                                        "0000000000001003;E;L;2;2026-01-04 11:02"}));
}

}  // namespace
}  // namespace zelvar::test
