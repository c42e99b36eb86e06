/*
 * Runs badge validations against a scripted access answer and checks the two 16-column halves of
 * MensagemPadrao, the terminal's next states and the history rows. A Validacao holds the settings
 * (amb), the terminal (v), the data module (dm) and the recording services; each test changes
 * these first, calls validar, then reads the results from the same object. The parameterized
 * suites cover the inspection draw and the outside query, where it matters whether the question
 * was put at all, not just how it was answered. One scheduled-release test calls the real database
 * routine instead of a scripted answer.
 */
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include "data/access_rules.h"
#include "support/test_database.h"
#include "validation_fixture.h"

namespace zelvar::test {
namespace {

// Who may be drawn for inspection: nobody released by a master badge, by the operator
// without checks, or outside the access-control database.
struct Sorteio {
    // Becomes the suffix of the test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* nome;
    bool baseAcesso;
    bool semCritica;
    // The master mark has two sources, the pending record and the procedure's answer. Each is set
    // alone in one row, so an "S" in either is shown to be enough to keep the person out of the
    // draw.
    const char* mestrePendente;   // the pending record's LiberadoMestre
    const char* mestreProcedure;  // LIBERADO_MESTRE
    bool sorteado;
};

class InspectionDrawTest : public ::testing::TestWithParam<Sorteio> {};

TEST_P(InspectionDrawTest, OnlyAnOrdinaryGrantIsDrawn) {
    const Sorteio& s = GetParam();
    Validacao t;
    t.amb.services.inspectionDraw = &t.revista;
    t.amb.BASE_ACESSO = s.baseAcesso;
    t.v.DadosAcesso.LiberadoMestre = QString::fromLatin1(s.mestrePendente);
    t.resposta().liberadoMestre = QString::fromLatin1(s.mestreProcedure);
    TBilhete b = Validacao::leitura();
    if (s.semCritica) b.manualRelease = ManualRelease{.LiberarSemCritica = true};
    t.validar(b);
    // Counts questions, not answers: an excluded person must not reach the draw service at all, so
    // asking and then ignoring the reply would fail here.
    EXPECT_EQ(t.revista.perguntados.size(), s.sorteado ? 1 : 0);
    EXPECT_EQ(t.v.ListaDeBilhetesOnLine.count(), 0);
    // Both outcomes pass through the same blocking state. What separates them is
    // EstadoProximoBloqueio, the state that follows the block.
    EXPECT_EQ(t.v.EstadoAtual, ESTADO_BLOQUEAR_ENTRADAS);
    EXPECT_EQ(t.v.EstadoAnterior, ESTADO_VALIDAR_ACESSO);
    if (s.sorteado) {
        EXPECT_EQ(t.v.EstadoProximoBloqueio, ESTADO_REVISTA);
        // One string holds both display lines of 16 columns: "SELECIONADO PARA" fills the first
        // and "REVISTA" is padded to 16 in the second.
        EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("SELECIONADO PARA    REVISTA     "));
        EXPECT_EQ(t.v.DadosAcesso.NumBip, 0);
        EXPECT_EQ(t.v.IntervaloBip, 0);
        // Stopped: nothing recorded, nothing pending.
        EXPECT_TRUE(t.dm.historicos.isEmpty());
        EXPECT_TRUE(t.v.DadosAcesso.Cracha.isEmpty());
    } else {
        EXPECT_EQ(t.v.EstadoProximoBloqueio, ESTADO_ENVIAR_MSG_ACESSO_LIBERADO);
        EXPECT_EQ(t.linha(1), QStringLiteral("ENTRADA LIBERADA"));
    }
}

// Each row after "ordinary" changes a single input of it, so a failing row names the condition
// that stopped working.
INSTANTIATE_TEST_SUITE_P(
    Sorteios, InspectionDrawTest,
    ::testing::Values(Sorteio{"ordinary", true, false, "N", "N", true},
                      Sorteio{"master_by_procedure", true, false, "N", "S", false},
                      Sorteio{"master_pending", true, false, "S", "N", false},
                      Sorteio{"operator_without_checks", true, true, "N", "N", false},
                      Sorteio{"membership_database", false, false, "N", "N", false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(ManualReleaseTest, UnknownBadgePassesAsPortixWithTheMealSchedule) {
    Validacao t;
    t.v.Catraca = false;
    // Result 1 is the unknown-badge refusal, as the last check of this test shows. The release
    // therefore has a real refusal to override.
    t.dm.resultado = 1;
    t.resposta() = LiberaAcessoSaida{};
    t.resposta().tabela = 3;
    TBilhete b = Validacao::leitura(QStringLiteral("555"), Origem_VIA_LEITOR1, Complemento_SAIDA);
    b.manualRelease = ManualRelease{.LiberarSemCritica = true, .CodRefeicao = 9};
    t.validar(b);
    EXPECT_EQ(t.dm.pedidos.size(), 1);  // asked all the same
    EXPECT_EQ(t.v.MensagemPadrao,
              QStringLiteral("     Portix     ") + QStringLiteral(" SAIDA LIBERADA "));
    ASSERT_EQ(t.dm.historicos.size(), 1);
    EXPECT_EQ(t.dm.historicos[0].estado, QChar(u'L'));
    EXPECT_EQ(t.dm.historicos[0].codErro, 0);
    // The meal schedule 9 of the release replaces table 3 of the procedure's answer.
    EXPECT_EQ(t.dm.historicos[0].tabela, 9);
    EXPECT_EQ(t.dm.historicos[0].sentido, QChar(u'S'));

    // The release travels with the reading, not with the terminal: a plain reading on the same
    // Validacao meets result 1 again and is refused.
    t.validar();  // the next read is checked again
    EXPECT_EQ(t.linha(1), QStringLiteral("NAO CADASTRADO"));
}

// The scheduled release as the data module really runs it: only time-rule refusals are
// offered, and only to the access-control database.
TEST(ScheduledReleaseTest, LiftsATimeRefusalNeverAnUnknownBadge) {
    TestDatabase banco;
    ASSERT_TRUE(banco.isValid()) << banco.error().toStdString();
    QSqlDatabase db = banco.open();
    // The release runs from one day before to one day after the database's own clock, so it is in
    // force whenever the test runs. Its CODPEDESTRE 12 must match the person's CODIGO.
    for (const char* sql :
         {"INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO) VALUES (12, 'Ana', "
          "'0000000000001001', 'S')",
          "INSERT INTO LIBERACOES_AGENDADAS (CODIGO, CODPEDESTRE, INICIO, FIM) VALUES (1, 12, "
          "DATEADD(-1 DAY TO CURRENT_TIMESTAMP), DATEADD(1 DAY TO CURRENT_TIMESTAMP))"}) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
    }
    const struct {
        int resultado;
        bool baseAcesso;
        const char* linha2;
    } casos[] = {
        {2, true, "ENTRADA LIBERADA"},
        {1, true, "NAO CADASTRADO"},
        {2, false, "FORA DE HORARIO"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.resultado << " base " << c.baseAcesso);
        Validacao t;
        t.amb.BASE_ACESSO = c.baseAcesso;
        t.dm.resultado = c.resultado;
        // Hands the request to the real routine on the test database. The first argument is a
        // reference, so the routine can change the result in place.
        t.dm.agendamento = [&](int& r, int cod) { return LiberacaoAgendamento(r, cod, db); };
        t.validar();
        EXPECT_EQ(t.linha(1), QString::fromLatin1(c.linha2));
        // Outside the access-control database the routine is not called. The unknown badge (result
        // 1) does count one call, so there it is the routine's answer that leaves the refusal
        // standing.
        EXPECT_EQ(t.dm.agendamentosPedidos.size(), c.baseAcesso ? 1 : 0);
    }
}

TEST(ScheduledReleaseTest, AFailureOrAnotherRefusalLeavesTheRefusal) {
    // -1 makes the lookup throw; 5 makes it write another result and return false. In both cases
    // the refusal recorded is still 2, so neither the exception nor the written 5 gets through.
    for (int resposta : {-1, 5}) {
        SCOPED_TRACE(resposta);
        Validacao t;
        t.dm.resultado = 2;
        t.dm.agendamento = [resposta](int& r, int) -> bool {
            if (resposta < 0) throw std::runtime_error("sem banco");
            r = resposta;
            return false;
        };
        t.validar();
        EXPECT_EQ(t.linha(1), QStringLiteral("FORA DE HORARIO"));
        ASSERT_EQ(t.dm.historicos.size(), 1);
        EXPECT_EQ(t.dm.historicos[0].codErro, 2);
    }
}

// The outside system is asked only about a granted person with a vehicle, at a terminal
// that asks it, in the access-control database; it can only refuse.
struct Consulta {
    const char* nome;
    bool consultar;
    bool baseAcesso;
    int resultado;
    int pedestre;
    int veiculo;
    ScriptedAuthorization::Answer resposta;
    bool perguntado;
    const char* linha1;
    const char* linha2;
};

class ExternalQueryTest : public ::testing::TestWithParam<Consulta> {};

TEST_P(ExternalQueryTest, AskedOnlyWhenItMatters) {
    const Consulta& c = GetParam();
    Validacao t;
    t.amb.services.externalAuthorization = &t.orvalo;
    t.amb.BASE_ACESSO = c.baseAcesso;
    t.v.ConsultarOrvalo = c.consultar;
    t.dm.resultado = c.resultado;
    t.resposta().codPedestre = c.pedestre;
    t.resposta().codVeiculo = c.veiculo;
    // Rows that expect no question mostly script Refused, so a question put by mistake would also
    // spoil the display. "already_refused" scripts Allowed instead, to show that a yes cannot lift
    // an earlier refusal. NotAsked still counts as one question and leaves the grant as it was.
    t.orvalo.resposta = c.resposta;
    t.validar();
    EXPECT_EQ(t.orvalo.perguntas.size(), c.perguntado ? 1 : 0);
    if (c.perguntado) {
        EXPECT_EQ(t.orvalo.perguntas[0], qMakePair(c.pedestre, c.veiculo));
    }
    EXPECT_EQ(t.linha(0), QString::fromLatin1(c.linha1));
    EXPECT_EQ(t.linha(1), QString::fromLatin1(c.linha2));
}

using A = ScriptedAuthorization::Answer;

INSTANTIATE_TEST_SUITE_P(
    Consultas, ExternalQueryTest,
    ::testing::Values(
        Consulta{"refused", true, true, 0, 12, 4, A::Refused, true, "BLOQUEADO", "ORVALO"},
        Consulta{"allowed", true, true, 0, 12, 4, A::Allowed, true, "ANA", "ENTRADA LIBERADA"},
        Consulta{"not_asked_answer", true, true, 0, 12, 4, A::NotAsked, true, "ANA",
                 "ENTRADA LIBERADA"},
        Consulta{"no_vehicle", true, true, 0, 12, 0, A::Refused, false, "ANA", "ENTRADA LIBERADA"},
        Consulta{"no_person", true, true, 0, 0, 4, A::Refused, false, "ANA", "ENTRADA LIBERADA"},
        Consulta{"terminal_does_not_ask", false, true, 0, 12, 4, A::Refused, false, "ANA",
                 "ENTRADA LIBERADA"},
        Consulta{"membership_database", true, false, 0, 12, 4, A::Refused, false, "ANA",
                 "ENTRADA LIBERADA"},
        Consulta{"already_refused", true, true, 2, 12, 4, A::Allowed, false, "ENTRADA NEGADA",
                 "FORA DE HORARIO"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(RefusalTextTest, UnwelcomeAndOverdueUseTheSiteTexts) {
    Validacao t;
    t.dm.resultado = 58;
    t.validar();  // the defaults
    EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("     ACESSO        BLOQUEADO    "));

    // Each text is fitted to 16 columns on its own: the 14 letters of "NAO AUTORIZADO" get a blank
    // on either side, while the 18 of "PROCURE A PORTARIA" lose the last two.
    t.amb.MSGNAOGRATA_L1 = QStringLiteral("NAO AUTORIZADO");
    t.amb.MSGNAOGRATA_L2 = QStringLiteral("PROCURE A PORTARIA");
    t.validar();
    EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral(" NAO AUTORIZADO PROCURE A PORTAR"));
    ASSERT_EQ(t.dm.historicos.size(), 2);
    EXPECT_EQ(t.dm.historicos[1].codErro, 58);

    t.dm.resultado = 19;
    // This setting carries both lines in one string: 11 letters and 5 blanks fill the first 16
    // columns, so "EM ATRASO" starts the second.
    t.amb.MSGINADIMPLENCIA = QStringLiteral("MENSALIDADE     EM ATRASO");
    t.validar();
    EXPECT_EQ(t.linha(0), QStringLiteral("MENSALIDADE"));
    EXPECT_EQ(t.linha(1), QStringLiteral("EM ATRASO"));
}

// The early report: "10;terminal;flag;badge;-;L or B;date time;result;person;vehicle;".
TEST(EarlyReportTest, FieldsAndReleasedOnlyForZero) {
    // The terminal number keeps its last two digits (7 gives 07, 123 gives 23). The flag is the
    // first letter of the software name in upper case, and stays empty for an empty name. The
    // result is padded to two digits.
    const struct {
        int numero;
        const char* software;
        int resultado;
        int veiculo;
        const char* texto;
    } casos[] = {
        {7, "acesso", 0, 0, "10;07;A;0000000000001001;-;L;05/01/2026 08:00;00;12;0;"},
        // 43 releases the person but is reported as not plainly released
        {123, "Clube", 43, 4, "10;23;C;0000000000001001;-;B;05/01/2026 08:00;43;12;4;"},
        {7, "", 2, 0, "10;07;;0000000000001001;-;B;05/01/2026 08:00;02;12;0;"},
        {7, "acesso", 58, 0, "10;07;A;0000000000001001;-;B;05/01/2026 08:00;58;12;0;"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        Validacao t;
        t.amb.services.mainApp = &t.portix;
        t.v.ExibeMonitorAntesGiro = true;
        t.v.Numero = c.numero;
        t.v.Software = QString::fromLatin1(c.software);
        t.dm.resultado = c.resultado;
        t.resposta().codVeiculo = c.veiculo;
        t.validar();
        EXPECT_EQ(t.portix.linhas, QStringList{QString::fromLatin1(c.texto)});
    }
    // With the service present but ExibeMonitorAntesGiro left at its default, no line is sent.
    Validacao semRelato;
    semRelato.amb.services.mainApp = &semRelato.portix;
    semRelato.validar();
    EXPECT_TRUE(semRelato.portix.linhas.isEmpty());
}

}  // namespace
}  // namespace zelvar::test
