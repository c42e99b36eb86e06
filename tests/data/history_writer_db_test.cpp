// A passage is never refused for its form: texts longer than the history procedure takes
// are cut on the way in, as the procedure cuts them to their columns.

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "../support/test_database.h"
#include "data/history_record.h"
#include "data/history_writer.h"

namespace zelvar::test {
namespace {

TEST(HistoryWriterDb, TextsLongerThanTheProcedureTakesAreCutNotRefused) {
    TestDatabase database(TestDatabase::Content::Demo);
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    HistoricoPassagem r;
    r.horarioPassagem = QDateTime(QDate(2026, 1, 5), QTime(10, 0));
    // 3016 characters, of which the last 16 must survive: the badge is cut from the left, so the
    // sevens go and the number stays.
    r.cracha = QString(3000, '7') + QStringLiteral("0000000000001001");
    r.sentido = QLatin1Char('E');
    r.numTerminal = 2;
    r.estado = QLatin1Char('B');
    // Cut from 5000 characters to 100 by the time it is read back.
    r.msgErro = QString(5000, 'm');
    r.codPedestre = 1;
    r.tipoPedestre = QStringLiteral("P");
    // 1506 characters, but only blanks follow the first six, so the cut loses no text.
    r.tipoAcesso = QStringLiteral("Acesso") + QString(1500, ' ');
    r.origem = QStringLiteral("T");
    r.liberadoMestre = QStringLiteral("N");
    QString why;
    // The number returned is the row's ACESSO, used below to read back exactly this row; without
    // one, the reason is in why.
    const std::optional<int> numero = insertHistory(db, r, &why);
    ASSERT_TRUE(numero) << why.toStdString();

    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare(QStringLiteral(
        "SELECT CRACHA, SENTIDO, ESTADO, MSGERRO, TIPOACESSO FROM HISTORICO WHERE ACESSO = ?")));
    q.addBindValue(*numero);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0000000000001001"));
    // Trimmed so that blanks padding the column do not matter; the badge and message are compared
    // untrimmed, which checks their exact length too.
    EXPECT_EQ(q.value(1).toString().trimmed(), QStringLiteral("E"));
    EXPECT_EQ(q.value(2).toString().trimmed(), QStringLiteral("B"));
    EXPECT_EQ(q.value(3).toString(), QString(100, 'm'));
    EXPECT_EQ(q.value(4).toString().trimmed(), QStringLiteral("Acesso"));
}

}  // namespace
}  // namespace zelvar::test
