#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <memory>
#include <vector>

#include "data/database_settings.h"
#include "data/dm_top.h"
#include "data/offline_list_builder.h"
#include "data/offline_list_query.h"
#include "model/access_lists.h"
#include "recording_notifier.h"
#include "support/event_loop.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

QStringList badges(const QList<TUsuarioLista>& list) {
    QStringList out;
    for (const TUsuarioLista& u : list) out << u.Usuario;
    return out;
}

// The demo site (everyone at every terminal in operation, Iara at terminal 1 only) and
// its data module, whose per-terminal query is what every list must equal.
class OfflineListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        QFile ini(QDir(db.dir()).filePath("Portix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        dm = std::make_unique<TDMTop>(db.dir(), QDir(db.dir()).filePath("zelvar.ini"), &notifier,
                                      [this](const QString& line) { logLines.append(line); });
        QString error;
        ASSERT_TRUE(dm->Conectar(&error)) << error.toStdString();
    }

    void sql(const QString& text) {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(text)) << text.toStdString() << ": "
                                  << q.lastError().text().toStdString();
    }

    // Waits for the answers of `tickets`.
    static bool answered(const std::vector<std::unique_ptr<PendingOfflineList>>& tickets) {
        return waitFor([&] {
            return std::all_of(tickets.begin(), tickets.end(),
                               [](const auto& t) { return t->answer().has_value(); });
        });
    }

    TestDatabase db{TestDatabase::Content::Demo};
    RecordingNotifier notifier;
    QStringList logLines;
    std::unique_ptr<TDMTop> dm;
};

// Lists told apart by people linked to only some terminals, by inactive people and by
// terminals nobody may use: each list read together is the terminal's own, person by
// person and in its order, and only equal lists are one.
TEST_F(OfflineListsTest, EveryTerminalGetsWhatItsOwnReadGivesAndOnlyEqualListsAreShared) {
    // Bruno (2) no longer at terminal 3; a new person at terminals 3 and 5 only; another
    // linked nowhere; Carla (3) inactive. Terminal 11 is out of operation: nobody there.
    sql("DELETE FROM TERMINAIS_PEDESTRES WHERE CODTERMINAL = 3 AND CODPEDESTRE = 2");
    sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO) VALUES (50, 'Otto', "
        "'0000000000005050', 'S')");
    sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO) VALUES (51, 'Paula', "
        "'0000000000005151', 'S')");
    sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (3, 50)");
    sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (5, 50)");
    sql("UPDATE PEDESTRES SET ATIVO = 'N' WHERE CODIGO = 3");

    const QList<int> terminals{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200};
    const OfflineListsRead read = readOfflineLists(dm->database(), terminals);
    ASSERT_TRUE(read.failure.isEmpty()) << read.failure.toStdString();
    for (const int t : terminals)
        EXPECT_EQ(badges(read.lists.value(t)), badges(dm->SelecionarUsuariosOFF(t, true)))
            << "terminal " << t;

    EXPECT_TRUE(badges(read.lists.value(1)).contains("1009"));
    EXPECT_TRUE(badges(read.lists.value(5)).contains("5050"));
    EXPECT_FALSE(badges(read.lists.value(2)).contains("1003"));
    EXPECT_TRUE(read.lists.value(11).isEmpty());
    // Terminals 2, 4, 6-10 take the same people: one list. 1, 3 and 5 each their own.
    const auto* shared = read.lists.value(2).constData();
    for (const int t : {4, 6, 7, 8, 9, 10}) EXPECT_EQ(read.lists.value(t).constData(), shared);
    for (const int t : {1, 3, 5}) EXPECT_NE(read.lists.value(t).constData(), shared) << t;
    EXPECT_NE(read.lists.value(3).constData(), read.lists.value(5).constData());
}

// The lists asked in one turn of the loop are one read; terminals with the same people and
// digit count share one encoded list, another digit count the same cards. A list asked
// later is read again, with what changed meanwhile.
TEST_F(OfflineListsTest, ListsOfOneTurnAreOneReadSharedAndALaterOneIsReadAgain) {
    OfflineListBuilder builder([this](const QString& l) { logLines << l; });
    builder.start(dm->settings());
    int woken = 0;
    std::vector<std::unique_ptr<PendingOfflineList>> tickets;
    tickets.push_back(builder.submit(2, 14, [&] { ++woken; }));
    tickets.push_back(builder.submit(7, 14, [&] { ++woken; }));
    tickets.push_back(builder.submit(4, 6, [&] { ++woken; }));
    ASSERT_TRUE(answered(tickets));
    EXPECT_EQ(builder.reads(), 1);
    EXPECT_TRUE(waitFor([&] { return woken == 3; }));
    const auto a2 = *tickets[0]->answer(), a7 = *tickets[1]->answer(), a4 = *tickets[2]->answer();
    EXPECT_TRUE(a2.failure.isEmpty());
    EXPECT_EQ(a2.list.get(), a7.list.get());
    EXPECT_NE(a4.list.get(), a2.list.get());
    EXPECT_EQ(a4.list->cards.constData(), a2.list->cards.constData());
    EXPECT_EQ(badges(a2.list->cards), badges(dm->SelecionarUsuariosOFF(2, true)));
    // Encoded as the list step always did.
    QStringList numeros = badges(a2.list->cards);
    EXPECT_EQ(a2.list->extended.bytes, MontarListaAcessoEstendida(numeros, 14).bytes);
    EXPECT_EQ(a2.list->packets[1], PacoteListaAcessoEstendida(a2.list->extended.bytes, 1));
    EXPECT_EQ(a4.list->variable.bytes, MontarListaAcessoVariavel(numeros, 6).bytes);

    sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO) VALUES (50, 'Otto', "
        "'0000000000005050', 'S')");
    sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (2, 50)");
    std::vector<std::unique_ptr<PendingOfflineList>> again;
    again.push_back(builder.submit(2, 14, [] {}));
    ASSERT_TRUE(answered(again));
    EXPECT_EQ(builder.reads(), 2);
    EXPECT_TRUE(badges(again[0]->answer()->list->cards).contains("5050"));
    EXPECT_FALSE(badges(a2.list->cards).contains("5050")) << "a list once given never changes";
}

// A request dropped before its answer wakes nobody, and the others of its read are served.
TEST_F(OfflineListsTest, ADroppedRequestWakesNobody) {
    OfflineListBuilder builder([this](const QString& l) { logLines << l; });
    builder.start(dm->settings());
    bool droppedWoken = false;
    auto dropped = builder.submit(2, 14, [&] { droppedWoken = true; });
    std::vector<std::unique_ptr<PendingOfflineList>> kept;
    kept.push_back(builder.submit(7, 14, [] {}));
    dropped.reset();
    ASSERT_TRUE(answered(kept));
    settle();
    EXPECT_FALSE(droppedWoken);
}

// A database that cannot be read: each terminal's list is logged as it always was when its
// read failed, and answered with the empty list (the terminal is told nobody passes
// offline), encoded as such.
TEST_F(OfflineListsTest, AFailedReadIsLoggedPerTerminalAndAnsweredWithTheEmptyList) {
    DatabaseSettings broken = dm->settings();
    broken.location = parseDatabaseLocation(QDir(db.dir()).filePath("nao-existe.fdb"));
    OfflineListBuilder builder([this](QtMsgType level, const QString& l) {
        logLines << l;
        EXPECT_EQ(level, QtCriticalMsg) << l.toStdString();
    });
    builder.start(broken);
    std::vector<std::unique_ptr<PendingOfflineList>> tickets;
    tickets.push_back(builder.submit(7, 14, [] {}));
    tickets.push_back(builder.submit(2, 14, [] {}));
    ASSERT_TRUE(answered(tickets));
    for (const auto& t : tickets) {
        const OfflineListAnswer a = *t->answer();
        EXPECT_FALSE(a.failure.isEmpty());
        ASSERT_TRUE(a.list);
        EXPECT_TRUE(a.list->cards.isEmpty());
        EXPECT_EQ(a.list->extended.bytes, QByteArray(131072, '\0'));
        EXPECT_EQ(a.list->variable.bytes, QByteArray::fromHex("0002"));
    }
    const auto failed = [&](int t) {
        return logLines
            .filter(QStringLiteral("Não foi possível ler a lista off-line do terminal %1: ").arg(t))
            .size();
    };
    ASSERT_TRUE(waitFor([&] { return failed(7) > 0 && failed(2) > 0; }));
    settle();
    for (const int t : {7, 2}) EXPECT_EQ(failed(t), 1) << logLines.join('\n').toStdString();
}

}  // namespace
}  // namespace zelvar::test
