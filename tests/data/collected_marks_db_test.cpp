// The collected marks of stored tickets, on a real database: a group commits its marks with
// its rows or leaves neither, and a database made before the marks existed gets their table.

#include "data/offline_ticket_database.h"
#include "data_module_fixture.h"

namespace zelvar::test {
namespace {

class CollectedMarksTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        banco =
            std::make_unique<SqlOfflineTicketDatabase>([this] { return dm->database(); }, false);
    }

    static HistoricoPassagem linha(const QString& cracha) {
        HistoricoPassagem r;
        r.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
        r.cracha = cracha;
        r.sentido = QLatin1Char('E');
        r.estado = QLatin1Char('L');
        r.numTerminal = 4;
        r.origem = "C";
        r.liberadoMestre = "N";
        return r;
    }

    int linhasHistorico() {
        QSqlQuery q(db.open());
        q.exec("SELECT COUNT(*) FROM HISTORICO");
        return q.next() ? q.value(0).toInt() : -1;
    }

    std::unique_ptr<SqlOfflineTicketDatabase> banco;
};

TEST_F(CollectedMarksTest, AGroupCommitsRowsAndMarksTogetherOrNeither) {
    const QByteArray primeiro = QByteArray::fromHex("000001020304050607");
    const QByteArray segundo = QByteArray::fromHex("00000102030405ff08");
    // A database made before the marks existed.
    {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec("DROP TABLE BILHETES_COLETADOS"));
    }

    banco->iniciarGrupo();
    banco->gravarHistorico(linha("A"));
    banco->marcarColetado(4, primeiro);
    banco->confirmarGrupo();
    EXPECT_EQ(banco->ultimoColetado(4), primeiro);
    EXPECT_EQ(linhasHistorico(), 1);

    // Rolled back: the row and the new mark are both gone.
    banco->iniciarGrupo();
    banco->gravarHistorico(linha("B"));
    banco->marcarColetado(4, segundo);
    EXPECT_EQ(banco->ultimoColetado(4), segundo);  // the group sees its own mark
    banco->desfazerGrupo();
    EXPECT_EQ(banco->ultimoColetado(4), primeiro);
    EXPECT_EQ(linhasHistorico(), 1);
    EXPECT_TRUE(banco->ultimoColetado(5).isEmpty());
}

}  // namespace
}  // namespace zelvar::test
