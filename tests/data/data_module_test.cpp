/*
 * Runs the data module against the seeded database and checks what it returns, what it stores and
 * which messages it sends. Tests change rows behind the module's back through the fixture's own
 * connection, which shows what the module keeps in memory and what it reads again. Tables of cases
 * run in one database without a reset, so their order matters wherever a step changes state. Codes
 * returned by the access procedure are compared as plain numbers, with 0 for a granted passage.
 */
#include <QTemporaryDir>

#include "data/access_rules.h"
#include "data/terminal_table.h"
#include "data_module_fixture.h"

namespace zelvar::test {
namespace {

TEST_F(DataModuleTest, ConnectsToAPlainPathAndLoadsTheTerminalsInOperation) {
    EXPECT_TRUE(dm->conectado());
    EXPECT_FALSE(dm->settings().location.remote);
    ASSERT_TRUE(dm->CarregaTerminais());
    const auto& rows = dm->cdsTerminais().rows();
    ASSERT_EQ(rows.size(), 2);  // out of operation and other models are left out
    EXPECT_EQ(rows[0].codTerminal, 1);
    EXPECT_EQ(rows[1].codTerminal, 2);
    EXPECT_EQ(rows[1].localizacao, QString::fromUtf8("Refeitório"));
    EXPECT_EQ(rows[0].marcaTerminal, "Korvel");
    // Loading leaves the online state without a value, which is different from a stored false;
    // setOnLine gives it one later.
    EXPECT_FALSE(rows[0].online.has_value());
    EXPECT_TRUE(dm->UsaTatuVeridact());
    // The terminals are not loaded again after this update, so the second answer has to come from
    // the database and not from the rows above. Terminal 2 was the one with 'S'.
    sql("UPDATE TERMINAIS SET KORVEL_TATU = 'N'");
    EXPECT_FALSE(dm->UsaTatuVeridact());
}

TEST_F(DataModuleTest, GeneralSettingsAndTerminalQuery) {
    sql("UPDATE CONFIGURACOESGERAIS SET PORTACONTROLADOR = 4100");
    ASSERT_TRUE(dm->Configuracoes().has_value());
    EXPECT_EQ(dm->Configuracoes()->portaControlador, 4100);
    // The module keeps the settings of its first read: 4100 is still returned after this change,
    // and passing true makes it read 4200.
    sql("UPDATE CONFIGURACOESGERAIS SET PORTACONTROLADOR = 4200");
    EXPECT_EQ(dm->Configuracoes()->portaControlador, 4100);  // kept
    EXPECT_EQ(dm->Configuracoes(true)->portaControlador, 4200);
    // CarregaTerminais is not called in this test, so the query has to work without the loaded
    // table.
    const auto terminais = dm->PesquisaTerminais();
    ASSERT_EQ(terminais.size(), 2);
    EXPECT_EQ(terminais[0].codTerminal, 1);
    EXPECT_FALSE(terminais[0].korvelTatu);
    EXPECT_EQ(terminais[1].codTerminal, 2);
    EXPECT_TRUE(terminais[1].korvelTatu);
    EXPECT_EQ(terminais[1].modeloTerminal, QStringLiteral("Orbita Bio"));
}

TEST_F(DataModuleTest, SetOnLineNotifiesOnlyChanges) {
    ASSERT_TRUE(dm->CarregaTerminais());
    struct Step {
        int terminal;
        bool status;
        // Zero can mark the silent steps because the test below takes any other value as a message
        // to expect.
        int expectedMessage;  // 0: none
        const char* cell;     // the grid's online cell of terminal 1 afterwards
    };
    // The steps build on one another: the second call with true is silent because the first one
    // already set the mark, and the last one is a change because the mark is still 'S'. Reordering
    // them changes the expected messages.
    const Step steps[] = {
        {1, false, 0, ""},                   // never marked counts as offline
        {1, true, kMsgTerminalOnline, "S"},  // first change
        {1, true, 0, "S"},                   // same mark again: nothing
        {9, true, 0, "S"},                   // unknown terminal: nothing
        {1, false, kMsgTerminalOffline, "N"},
    };
    auto& table = dm->cdsTerminais();
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.terminal << " " << s.status);
        notifier.messages.clear();
        dm->setOnLine(s.terminal, s.status);
        if (s.expectedMessage)
            EXPECT_EQ(notifier.messages,
                      (QList<RecordingNotifier::Message>{{s.expectedMessage, s.terminal, 0}}));
        else
            EXPECT_TRUE(notifier.messages.isEmpty());
        // Row 0 is terminal 1, whichever terminal the step names, so the step for terminal 9 also
        // proves that no mark landed on the wrong row.
        EXPECT_EQ(table.data(table.index(0, TerminalTable::ColOnline)).toString(), s.cell);
    }
}

struct HistoryCase {
    const char* name;
    char estado;
    int tabela;
    int codVeiculo;
    quint8 codErro;
    // Compared as an integer, so 0 here matches a NULL column as well as a stored 0. The vehicle
    // below is checked for null separately.
    QVariant codHorario;
    QVariant veiculo;  // null QVariant: NULL column
    const char* msgErro;
};

TEST_F(DataModuleTest, HistoryIsWrittenWithScheduleAndVehicleRules) {
    sql("UPDATE CONFIGURACOESGERAIS SET BLOQUEIO_LINHA1 = 'PROCURE O', BLOQUEIO_LINHA2 = 'RH'");
    // A schedule of 5 is kept in CODHORARIO for 'L' but becomes 0 for 'N', while TABELA holds 5 in
    // both. Vehicle 0 is stored as NULL and vehicle 7 as 7. For error 37 the text is the two
    // configured lines joined by a space, 'PROCURE O' and 'RH' giving 'PROCURE O RH'; error 58
    // does not use them.
    const HistoryCase cases[] = {
        {"granted with schedule", 'L', 5, 0, 0, 5, QVariant(), "------------"},
        {"granted without schedule, vehicle", 'L', 0, 7, 0, 0, 7, "------------"},
        {"refused keeps no schedule", 'N', 5, 0, 12, 0, QVariant(), "Crachá não habilitado"},
        {"blocked person, own text", 'N', 0, 0, 37, 0, QVariant(), "PROCURE O RH"},
        {"unwelcome person", 'N', 0, 0, 58, 0, QVariant(), "ACESSO        BLOQUEADO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.messages.clear();
        HistoricoPassagem p;
        p.cracha = "0000000000000123";
        p.sentido = 'E';
        p.estado = QLatin1Char(c.estado);
        p.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(7, 30, 15));
        p.numTerminal = 1;
        p.codErro = c.codErro;
        p.codPedestre = 10;
        p.tabela = c.tabela;
        p.codVeiculo = c.codVeiculo;
        p.origem = "2";
        p.canalLeitor = 2;
        p.liberadoMestre = "N";
        const int numero = dm->GravaHistoricoTop(p);
        // The returned number is the row's ACESSO key. It has to be positive before it is used to
        // find the row and to match the message.
        ASSERT_GT(numero, 0);
        EXPECT_EQ(notifier.messages,
                  (QList<RecordingNotifier::Message>{{kMsgAccessRecorded, numero, c.codErro}}));
        QSqlQuery q(dm->database());
        ASSERT_TRUE(q.exec(QString("SELECT CODHORARIO, CODVEICULO, MSGERRO, ESTADO, DATAHORA, "
                                   "PEDESTRE, TABELA FROM HISTORICO WHERE ACESSO = %1")
                               .arg(numero)));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), c.codHorario.toInt());
        // Null is compared first because toInt would turn a NULL vehicle into 0 and hide the
        // difference.
        EXPECT_EQ(q.value(1).isNull(), c.veiculo.isNull());
        if (!c.veiculo.isNull()) {
            EXPECT_EQ(q.value(1).toInt(), c.veiculo.toInt());
        }
        EXPECT_EQ(q.value(2).toString(), QString::fromUtf8(c.msgErro));
        EXPECT_EQ(q.value(3).toString().trimmed(), QString(QLatin1Char(c.estado)));
        EXPECT_EQ(q.value(4).toDateTime(), p.horarioPassagem);
        EXPECT_EQ(q.value(5).toInt(), 10);
        EXPECT_EQ(q.value(6).toInt(), c.tabela);
    }
}

TEST_F(DataModuleTest, HistoryWithoutBadgeOrFromImportTellsNobody) {
    HistoricoPassagem p;
    p.estado = 'L';
    p.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(7, 30));
    // Without a badge the result is 0 and no row is written, even though state and time are filled
    // in.
    EXPECT_EQ(dm->GravaHistoricoTop(p), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTORICO").toInt(), 0);
    p.cracha = "0000000000000123";
    // An imported passage does get a row and a positive number; what it lacks is the message, as
    // the empty list at the end shows.
    p.importando = true;
    EXPECT_GT(dm->GravaHistoricoTop(p), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTORICO").toInt(), 1);
    EXPECT_TRUE(notifier.messages.isEmpty());
}

TEST_F(DataModuleTest, BadgeIsDisabledAfterUseOnlyWhenMarked) {
    // The three calls return true alike, so the result does not tell whether a badge was disabled.
    // The columns read afterwards do: person 10 is changed and person 12 still has NULL.
    EXPECT_TRUE(dm->ChecaDesabilitarCracha("123"));    // marked: disabled, short form padded
    EXPECT_TRUE(dm->ChecaDesabilitarCracha("789"));    // not marked: untouched
    EXPECT_TRUE(dm->ChecaDesabilitarCracha("55555"));  // nobody holds it
    // CHAR columns come back padded by the driver.
    EXPECT_EQ(
        scalar("SELECT CRACHA_DESABILITADO FROM PEDESTRES WHERE CODIGO = 10").toString().trimmed(),
        "S");
    EXPECT_EQ(scalar("SELECT DESABILITADO_POR FROM PEDESTRES WHERE CODIGO = 10").toString(),
              "PORTIX");
    EXPECT_TRUE(scalar("SELECT CRACHA_DESABILITADO FROM PEDESTRES WHERE CODIGO = 12").isNull());
    // The disabled badge is now refused by the access procedure.
    LiberaAcessoEntrada in{"123", "E", 2, false, false, {}, 1, QDateTime::currentDateTime()};
    LiberaAcessoSaida out;
    // Code 12 is the one the history test pairs with 'Crachá não habilitado'. In
    // AccessProcedureOutcomes the same badge gets 0 at this terminal.
    EXPECT_EQ(dm->LiberaAcessoPedestre(in, out), 12);
}

struct AccessCase {
    const char* name;
    const char* cracha;
    const char* sentido;
    quint8 terminal;
    quint8 resultado;
    int codPedestre;
    const char* nome;
    const char* sentidoDedutivo;
};

TEST_F(DataModuleTest, AccessProcedureOutcomes) {
    // The unknown badge and the stopped terminal leave the person at 0 with no name, although
    // badge 123 exists. An inactive person or one not linked to the terminal is still filled in,
    // so a refusal can carry a name. 'José da Silva' comes back as 'JOSE', and a lower-case 'e' as
    // 'E'.
    const AccessCase cases[] = {
        {"granted, first name without accents", "123", "e", 1, 0, 10, "JOSE", "E"},
        {"undetermined direction without passage is an entry", "0000000000000123", "I", 1, 0, 10,
         "JOSE", "E"},
        {"unknown badge", "999", "E", 1, 1, 0, "", "E"},
        {"terminal out of operation", "123", "E", 3, 6, 0, "", "E"},
        {"inactive person", "456", "E", 1, 45, 11, "ANA", "E"},
        {"not allowed at this terminal", "123", "S", 2, 5, 10, "JOSE", "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The values are set by position, so a change in the struct's field order breaks this
        // line. The third one, 2, must come back as canalLeitor on refusals too.
        LiberaAcessoEntrada in{
            c.cracha, c.sentido, 2,          false,
            false,    {},        c.terminal, QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
        LiberaAcessoSaida out;
        EXPECT_EQ(dm->LiberaAcessoPedestre(in, out), c.resultado);
        EXPECT_EQ(out.codPedestre, c.codPedestre);
        EXPECT_EQ(out.nomePedestre, QString::fromLatin1(c.nome));
        EXPECT_EQ(out.sentidoDedutivo, QString::fromLatin1(c.sentidoDedutivo));
        EXPECT_EQ(out.canalLeitor, 2);
    }
    // The database gone: failure code, no exception.
    dm->Desconectar();
    LiberaAcessoEntrada in{"123", "E", 2, false, false, {}, 1, QDateTime::currentDateTime()};
    LiberaAcessoSaida out;
    // The free function is called here and not the member, so the failure code is its own answer
    // to a closed connection.
    EXPECT_EQ(zelvar::LiberaAcessoPedestre(dm->database(), in, out), kResultadoFalhaAcesso);
}

TEST_F(DataModuleTest, MasterBadgeWindowIsCommittedAndReleasesTheNextRead) {
    sql("UPDATE CONFIGURACOESGERAIS SET CRACHAMESTRE = '9999', JANELA_MESTRE_SEGUNDOS = 15");
    const QDateTime t0(QDate(2026, 3, 2), QTime(9, 0));
    // The time of the read is passed in, so the test can move inside the window without waiting.
    auto ask = [&](const char* cracha, QDateTime when, LiberaAcessoSaida& out) {
        LiberaAcessoEntrada in{cracha, "E", 2, false, false, {}, 1, when};
        return dm->LiberaAcessoPedestre(in, out);
    };
    LiberaAcessoSaida master, next, after;
    EXPECT_EQ(ask("9999", t0, master), 40);
    // The window is written for everyone to see, not left in an open transaction.
    QSqlQuery q(db.open());
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM JANELA_MESTRE WHERE CODTERMINAL = 1") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    // The window lasts 15 seconds from t0. The read at 5 seconds falls inside it and uses it up;
    // the one at 6 seconds is still inside, yet gets 45, the inactive person's refusal.
    EXPECT_EQ(ask("456", t0.addSecs(5), next), 0);  // even the inactive person passes once
    EXPECT_EQ(next.liberadoMestre, "S");
    EXPECT_EQ(ask("456", t0.addSecs(6), after), 45);
    EXPECT_EQ(after.liberadoMestre, "N");
}

TEST_F(DataModuleTest, BadgeAndPersonLookUps) {
    // The hyphen is dropped and the digits are padded, so '12-3' finds badge 0000000000000123. A
    // badge nobody holds gives 0, not an error.
    EXPECT_EQ(dm->RetornaCodigoPedestreFromCracha("12-3"), 10);
    EXPECT_EQ(dm->RetornaCodigoPedestreFromCracha("1"), 0);
    EXPECT_EQ(dm->getCrachaPedestre(12), QString("0000000000000789"));
    // With true the list has the active people of the terminal; with false it is cut to those with
    // ALTERADO 'S'. Person 11 has that mark too, but being inactive is in neither list. Badges
    // come back without their leading zeros.
    const auto all = dm->SelecionarUsuariosOFF(1, true);
    const auto changed = dm->SelecionarUsuariosOFF(1, false);
    QStringList allBadges, changedBadges;
    for (const auto& u : all) allBadges << u.Usuario;
    for (const auto& u : changed) changedBadges << u.Usuario;
    // Sorted because the order of the users is no part of what is tested; the other list has one
    // entry.
    allBadges.sort();
    EXPECT_EQ(allBadges, QStringList({"123", "789"}));  // the inactive person is left out
    EXPECT_EQ(changedBadges, QStringList({"123"}));
}

}  // namespace
}  // namespace zelvar::test
