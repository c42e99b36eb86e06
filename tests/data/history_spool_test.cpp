/*
 * Runs HistorySpool on a file in a temporary directory. Rows are appended around a damaged line,
 * load returns the readable ones and hands over the damaged one, and reject and replace then
 * settle what stays in the spool.
 */
#include "data/history_spool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace zelvar {
namespace {

HistoricoPassagem record(const QString& cracha, std::optional<int> veiculo) {
    HistoricoPassagem r;
    r.horarioPassagem = QDateTime(QDate(2026, 1, 5), QTime(8, 0, 1, 250));
    r.cracha = cracha;
    r.sentido = QLatin1Char('E');
    r.estado = QLatin1Char('L');
    r.msgErro = QString::fromUtf8("Crachá não habilitado");
    r.numTerminal = 3;
    r.codVeiculo = veiculo.value_or(0);
    r.codErro = 12;
    return r;
}

TEST(HistorySpool, KeepsOrderAndSurvivesALineCutShort) {
    QTemporaryDir dir;
    HistorySpool spool(dir.filePath("spool.jsonl"));
    EXPECT_TRUE(spool.isEmpty());
    ASSERT_TRUE(spool.append(record("0000000000000001", std::nullopt)));
    // A crash in the middle of a write leaves a partial line behind.
    {
        QFile f(spool.filePath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        // No newline ends this fragment. If the next append simply continued the line, its row
        // would be lost with it and load would find one row, not two.
        f.write("{\"dataHora\":\"2026-01-05T08:");
    }
    ASSERT_TRUE(spool.append(record("0000000000000002", 77)));
    EXPECT_FALSE(spool.isEmpty());

    QStringList bad;
    const auto rows = spool.load(&bad);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], record("0000000000000001", std::nullopt));
    EXPECT_EQ(rows[1], record("0000000000000002", 77));
    ASSERT_EQ(bad.size(), 1);

    ASSERT_TRUE(spool.reject(bad.first()));
    // replace takes the full list of rows to keep: one row here leaves just that row, and the
    // empty list below empties the spool while the rejected file stays.
    ASSERT_TRUE(spool.replace({rows[1]}));
    EXPECT_EQ(spool.load(), QList<HistoricoPassagem>{rows[1]});
    ASSERT_TRUE(spool.replace({}));
    EXPECT_TRUE(spool.isEmpty());
    EXPECT_TRUE(QFile::exists(spool.rejectedFilePath()));
}

}  // namespace
}  // namespace zelvar
