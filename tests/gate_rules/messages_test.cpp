// TDMMsg on the demo database: personal and general messages, the fee warning (found by
// the badge, with its marker), the examination and assessment warnings, and failures that
// give no text instead of stopping the access.

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "access/dm_msg.h"
#include "common/clock.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

const QString kAna = QStringLiteral("0000000000001001");
const QString kBruno = QStringLiteral("0000000000001002");

// Every test, and each case in the loops below, builds its own Mensagens. That gives it a fresh
// database and a fresh TDMMsg, so settings that were read and kept for one case cannot answer for
// the next.
struct Mensagens {
    Mensagens() { EXPECT_TRUE(db.isValid()) << db.error().toStdString(); }
    void sql(const QString& statement) {
        QSqlQuery q(db.open());
        // A failed statement is reported with its text, but the test goes on, since EXPECT does
        // not leave the caller.
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    // A date `dias` from the manual clock's today, as an SQL literal.
    static QString dia(int dias) {
        // The quotes are part of the result, so statements insert it with a bare %1. It reads the
        // clock that escopo has replaced, so a Mensagens must already exist: at 2026-01-05, dia(2)
        // gives '2026-01-07'.
        return QStringLiteral("'%1'").arg(
            clock().nowDateTime().date().addDays(dias).toString(Qt::ISODate));
    }

    // The order of these members matters. The clock must exist before the scope that installs it,
    // and msg comes last because its lambda opens db; destruction runs backwards, so msg goes
    // before the database it uses.
    ManualClock relogio;  // 2026-01-05
    ScopedClock escopo{relogio};
    TestDatabase db{TestDatabase::Content::Demo};
    TDMMsg msg{[this] { return db.open(); }};
};

TEST(PersonalMessages, PersonalLinesArePaddedToSixteenEach) {
    Mensagens t;
    t.sql(
        QStringLiteral("UPDATE MENSAGENS SET LINHA1 = 'BOM DIA', LINHA2 = 'ANA!' WHERE "
                       "CODMENSAGEM = 1"));
    // Each line fills sixteen columns: 7 letters and 9 spaces, then 4 characters and 12 spaces, 32
    // in all.
    EXPECT_EQ(t.msg.getMensagemPersonalizada(kAna, false),
              QStringLiteral("BOM DIA         ANA!            "));
    EXPECT_TRUE(t.msg.getMensagemPersonalizada(kBruno, false).isEmpty());
}

TEST(PersonalMessages, AnEndedPeriodGivesWayToTheGeneralMessage) {
    Mensagens t;
    t.sql(QStringLiteral("UPDATE MENSAGEM_PEDESTRE SET DATAFIM = %1").arg(Mensagens::dia(-1)));
    // This read also matters for the next step: it is the one whose result is kept while the
    // settings change.
    EXPECT_TRUE(t.msg.RetornaMensagem(kAna).isEmpty());
    // The period runs from 1 to 5 January, so it ends today; the message expected below shows that
    // the last day still counts.
    t.sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET HAB_MENSAGEM_GERAL = 'S', LINHA1 = "
                         "'FELIZ', LINHA2 = 'ANO NOVO', DTINICIO = %1, DTFIM = %2")
              .arg(Mensagens::dia(-4), Mensagens::dia(0)));
    EXPECT_TRUE(t.msg.RetornaMensagem(kAna).isEmpty()) << "what was read serves a minute";
    // Advancing by exactly the validity is enough: what was read has expired once its age equals
    // kValidadeSegundos.
    t.relogio.advanceSeconds(TDMMsg::kValidadeSegundos);
    EXPECT_EQ(t.msg.RetornaMensagem(kAna), QStringLiteral("FELIZ           ANO NOVO        "));
    t.sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET DTFIM = %1").arg(Mensagens::dia(-1)));
    t.relogio.advanceSeconds(TDMMsg::kValidadeSegundos);
    EXPECT_TRUE(t.msg.RetornaMensagem(kAna).isEmpty());
}

// Bruno's enrolment number is not his badge: the fee is found by the badge.
TEST(PersonalMessages, FeeWarningByTheBadge) {
    // The marker becomes a two-digit count with DIA or DIAS, and the text after it keeps its
    // column: "XX  !" turns into "01 DIA  !" and "XX  PAGUE" into "03 DIAS PAGUE". With "S" the
    // text is not used and the due date is written out, 5 January plus 2 days giving 07/01/26.
    const struct {
        const char* nome;
        int venceEm;
        int alertaDias;
        const char* texto;
        const char* dataCompleta;
        const char* esperado;
    } casos[] = {
        {"one day, marker", 1, 5, "MENSALIDADE VENCE EM XX  !", "N",
         "MENSALIDADE VENCE EM 01 DIA  !"},
        {"three days, marker", 3, 5, "VENCE EM XX  PAGUE", "N", "VENCE EM 03 DIAS PAGUE"},
        {"no marker: the text itself", 2, 5, "PAGUE SUA MENSALIDADE", "N", "PAGUE SUA MENSALIDADE"},
        {"the date itself", 2, 5, "XX", "S", "SUA MENSALIDADE VENCE 07/01/26"},
        {"beyond the warning days", 3, 2, "XX", "N", ""},
        {"due today: no warning", 0, 5, "XX", "N", ""},
        {"warning off", 1, 0, "XX", "N", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Mensagens t;
        t.sql(QStringLiteral("UPDATE PEDESTRES SET MATRICULA = '77' WHERE CODIGO = 2"));
        t.sql(QStringLiteral("INSERT INTO MENSALIDADE (ALUNO, VENCIMENTO) VALUES (2, %1)")
                  .arg(Mensagens::dia(c.venceEm)));
        // The number goes in first; the two texts then fill %2 and %3 in a single call, so a
        // percent sign in one of them could not be taken for a placeholder.
        t.sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ALERTADIASVENCIMENTO = %1, "
                             "MSGALERTAVENCIMENTO = '%2', ALERTAR_DATA_COMPLETA = '%3'")
                  .arg(c.alertaDias)
                  .arg(QString::fromLatin1(c.texto), QString::fromLatin1(c.dataCompleta)));
        EXPECT_EQ(t.msg.RetornaMensagemVencimento(kBruno), QString::fromLatin1(c.esperado));
        // Bruno has no personal message, so the combined lookup must return the fee warning
        // unchanged.
        EXPECT_EQ(t.msg.getMensagemPersonalizada(kBruno, true), QString::fromLatin1(c.esperado));
        EXPECT_TRUE(t.msg.getMensagemPersonalizada(kBruno, false).isEmpty())
            << "outside the membership database no warning is looked up";
    }
}

TEST(PersonalMessages, ExaminationAndAssessmentWarnings) {
    // With both dates inside the 7 days the nearer one is announced: 5 and 2 days give the
    // assessment, 2 and 5 the examination. Unlike the fee count, the days are not padded to two
    // digits.
    const struct {
        const char* nome;
        const char* exame;      // days from today, or null
        const char* avaliacao;  // days from today, or null
        const char* esperado;
    } casos[] = {
        {"examination today", "0", nullptr, "SEU EXAME MEDICO   VENCE HOJE"},
        {"examination in 5 days", "5", nullptr, "SEU EXAME MEDICO VENCE EM 5 DIAS"},
        {"assessment first", "5", "2", "AVALIACAO FISICA VENCE EM 2 DIAS"},
        {"examination first", "2", "5", "SEU EXAME MEDICO VENCE EM 2 DIAS"},
        {"assessment today", nullptr, "0", "SUA AVALIACAO FISICA VENCE HOJE"},
        {"past and too far", "-1", "8", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Mensagens t;
        t.sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET DIAS_EXAME = 7"));
        // NULL goes in without quotes and clears the column, while a date brings its own quotes
        // from dia().
        const auto data = [](const char* d) {
            return d ? Mensagens::dia(QString::fromLatin1(d).toInt()) : QStringLiteral("NULL");
        };
        t.sql(QStringLiteral("UPDATE PEDESTRES SET VENCIMENTO_EXAME_MEDICO = %1, "
                             "VENCIMENTO_AVALIACAO = %2 WHERE CODIGO = 2")
                  .arg(data(c.exame), data(c.avaliacao)));
        EXPECT_EQ(t.msg.getMensagemPersonalizada(kBruno, true), QString::fromLatin1(c.esperado));
    }
}

// A fee that cannot be read gives no warning and no error: the access goes on with the
// personal message (and the standard lines when there is none).
TEST(PersonalMessages, AFailedFeeQueryNeverStopsTheAccess) {
    Mensagens t;
    // The warning has to be switched on here: with 0 days it is off, and the missing procedure
    // would prove nothing.
    t.sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ALERTADIASVENCIMENTO = 5"));
    t.sql(QStringLiteral("DROP PROCEDURE SP_PROX_VENCIMENTO"));
    QString texto;
    EXPECT_NO_THROW(texto = t.msg.getMensagemPersonalizada(kAna, true));
    EXPECT_EQ(texto, QStringLiteral("BOM DIA         ANA             "));
    EXPECT_TRUE(t.msg.getMensagemPersonalizada(kBruno, true).isEmpty());
}

}  // namespace
}  // namespace zelvar::test
