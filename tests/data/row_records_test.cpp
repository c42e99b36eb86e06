// The typed records of the general settings and the terminal query, built from real rows
// of an embedded database: defaults, yes/no, blanks and padding, and unusable values
// reported with the row and the column they came from.

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <functional>
#include <vector>

#include "data/general_queries.h"
#include "data/general_settings.h"
#include "data/terminal_row.h"
#include "data_module_fixture.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

std::string show(const QStringList& l) {
    return l.join(QStringLiteral(" | ")).toStdString();
}

// Every expected column is named by exactly one problem, each problem names the row, and
// there is nothing else.
void expectProblems(const QStringList& problems, const QString& owner,
                    const std::vector<const char*>& columns) {
    // The count check catches a problem that names no expected column; the loop below would not
    // see it.
    EXPECT_EQ(problems.size(), qsizetype(columns.size())) << show(problems);
    // The blank after the name keeps TEMPO_ACIONAMENTO from also matching a problem about
    // TEMPO_ACIONAMENTO2, so the message format must keep a blank right after the column.
    for (const char* column : columns)
        EXPECT_EQ(problems.filter(QLatin1String(column) + QLatin1Char(' ')).size(), 1)
            << column << ": " << show(problems);
    // The colon ends the owner, so "Terminal 5" does not accept a line about terminal 50.
    for (const QString& p : problems)
        EXPECT_TRUE(p.startsWith(owner + QLatin1Char(':'))) << p.toStdString();
}

// gtest builds a new fixture object, and so a new TestDatabase, for each test; tests here drop
// columns and update rows without putting them back.
class RowDatabase : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a database that
    // was not created.
    void SetUp() override { ASSERT_TRUE(db.isValid()) << db.error().toStdString(); }
    // ASSERT_TRUE leaves only this helper: after a failed statement the test is marked failed but
    // goes on.
    void sql(const QString& text) {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(text)) << text.toStdString() << ": "
                                  << q.lastError().text().toStdString();
    }
    GeneralSettings settings(QStringList& problems) {
        QString error;
        const QSqlRecord record = lerConfiguracoesGerais(db.open(), &error);
        // EXPECT, not ASSERT: a function that returns a value cannot use the fatal form. On an
        // empty record the conversion still runs, and the test is already marked failed.
        EXPECT_FALSE(record.isEmpty()) << error.toStdString();
        return GeneralSettings::fromRecord(record, &problems);
    }
    QList<QSqlRecord> terminals() {
        QString error;
        const QList<QSqlRecord> rows = pesquisarTerminais(db.open(), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return rows;
    }

    // Despite the Empty content, the CONFIGURACOESGERAIS row is there to be updated; TERMINAIS has
    // no rows, so one INSERT gives a list of exactly one.
    TestDatabase db{TestDatabase::Content::Empty};
};

// ---- General settings -------------------------------------------------------------

struct SettingsCase {
    const char* nome;
    const char* set;  // SET clause for the one CONFIGURACOESGERAIS row; null: as shipped
    int orbitaPorta;
    // nullopt means no usable port: NULL, blank and unusable text all give it, and only the
    // unusable text is also reported.
    std::optional<int> portaControlador;
    bool verificaColetaMega;
    bool capturaContinua;
    // Three states: yes, no, and absent when the database lacks the column. The cases of this
    // table all have the column, so they expect true or false.
    std::optional<bool> exibeMonitorAntesGiro;
    const char* mensagemBloqNaoGrata;
    const char* msgInadimplencia;
    std::vector<const char*> problemas;  // columns reported
};

// gtest finds this by argument-dependent lookup and prints the case's name; without it, it would
// dump the bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.nome;
}

class SettingsRowTest : public RowDatabase, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsRowTest, ReadsTheRow) {
    const SettingsCase& c = GetParam();
    if (c.set) sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ") + QString::fromUtf8(c.set));
    QStringList problems;
    const GeneralSettings s = settings(problems);
    EXPECT_EQ(s.orbitaPorta, c.orbitaPorta);
    EXPECT_EQ(s.portaControlador, c.portaControlador);
    EXPECT_EQ(s.verificaColetaMega, c.verificaColetaMega);
    EXPECT_EQ(s.capturaContinua, c.capturaContinua);
    EXPECT_EQ(s.exibeMonitorAntesGiro, c.exibeMonitorAntesGiro);
    EXPECT_EQ(s.mensagemBloqNaoGrata, QString::fromUtf8(c.mensagemBloqNaoGrata));
    EXPECT_EQ(s.msgInadimplencia, QString::fromUtf8(c.msgInadimplencia));
    // Runs for cases without expected problems too: an empty column list demands an empty problem
    // list, so NULL or blank must stay silent.
    expectProblems(problems, QStringLiteral("Configurações gerais"), c.problemas);
}

// The shipped controller port 8377 comes from the row, not from a default: with NULL the field is
// nullopt, while ORBITA_PORTA falls back to 3570. Both ports are text columns, so 4000 between
// blanks reads as 4000, a port of blanks alone counts as absent without a report, and '41x',
// '70000' (above 65535) and '-1' are reported and replaced by the same fallback as NULL.
const SettingsCase kSettings[] = {
    {"as_shipped", nullptr, 3570, 8377, true, false, false, "", "", {}},
    {"nulls_take_the_defaults",
     "ORBITA_PORTA = NULL, PORTACONTROLADOR = NULL, VERIFICA_COLETA_MEGA = NULL, "
     "CAPTURA_CONTINUA = NULL, EXIBE_MONITOR_ANTES_GIRO = NULL",
     3570,
     std::nullopt,
     true,
     false,
     false,
     "",
     "",
     {}},
    {"yes_and_no",
     "VERIFICA_COLETA_MEGA = 'N', CAPTURA_CONTINUA = 'S', EXIBE_MONITOR_ANTES_GIRO = 'S'",
     3570,
     8377,
     false,
     true,
     true,
     "",
     "",
     {}},
    // Only a capital "N" stops the collection and only a capital "S" is yes; a blank
    // CHAR(1) comes back as one space.
    {"lowercase_and_blank",
     "VERIFICA_COLETA_MEGA = 'n', CAPTURA_CONTINUA = 's', EXIBE_MONITOR_ANTES_GIRO = ''",
     3570,
     8377,
     true,
     false,
     false,
     "",
     "",
     {}},
    {"blank_collection_flag_collects",
     "VERIFICA_COLETA_MEGA = ''",
     3570,
     8377,
     true,
     false,
     false,
     "",
     "",
     {}},
    {"numbers_among_blanks",
     "ORBITA_PORTA = ' 4000 ', PORTACONTROLADOR = '   '",
     4000,
     std::nullopt,
     true,
     false,
     false,
     "",
     "",
     {}},
    {"texts_lose_trailing_blanks_only",
     "MENSAGEM_BLOQ_NAO_GRATA = '  Procure a portaria   ', MSGINADIMPLENCIA = 'Em atraso  '",
     3570,
     8377,
     true,
     false,
     false,
     "  Procure a portaria",
     "Em atraso",
     {}},
    {"not_numbers_reported",
     "ORBITA_PORTA = 'porta', PORTACONTROLADOR = '41x'",
     3570,
     std::nullopt,
     true,
     false,
     false,
     "",
     "",
     {"ORBITA_PORTA", "PORTACONTROLADOR"}},
    {"ports_out_of_range_reported",
     "ORBITA_PORTA = '70000', PORTACONTROLADOR = '-1'",
     3570,
     std::nullopt,
     true,
     false,
     false,
     "",
     "",
     {"ORBITA_PORTA", "PORTACONTROLADOR"}},
};

// The case name becomes part of the test name, so nome must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, SettingsRowTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.nome); });

// An older database without the column: the setting is absent, not "no", and that is
// not a problem.
TEST_F(RowDatabase, SettingsWithoutTheMonitorColumn) {
    sql(QStringLiteral("ALTER TABLE CONFIGURACOESGERAIS DROP EXIBE_MONITOR_ANTES_GIRO"));
    QStringList problems;
    const GeneralSettings s = settings(problems);
    EXPECT_FALSE(s.exibeMonitorAntesGiro.has_value());
    EXPECT_EQ(s.portaControlador, 8377);
    EXPECT_TRUE(problems.isEmpty()) << show(problems);
}

// A column every site has, missing from the row, is reported and takes its default.
TEST_F(RowDatabase, SettingsWithAMissingColumnReportIt) {
    sql(QStringLiteral("ALTER TABLE CONFIGURACOESGERAIS DROP ORBITA_PORTA"));
    QStringList problems;
    EXPECT_EQ(settings(problems).orbitaPorta, GeneralSettings::kOrbitaPortaPadrao);
    // One dropped column gives exactly one report, unlike EXIBE_MONITOR_ANTES_GIRO, whose absence
    // is silent.
    expectProblems(problems, QStringLiteral("Configurações gerais"), {"ORBITA_PORTA"});
}

// ---- Terminal rows ----------------------------------------------------------------

struct TerminalCase {
    const char* nome;
    const char* colunas;  // extra columns of the INSERT, each preceded by a comma
    const char* valores;  // their values, the same way
    std::function<void(const TerminalRow&)> confere;
    std::vector<const char*> problemas;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.nome;
}

class TerminalRowTest : public RowDatabase, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalRowTest, ReadsTheRow) {
    const TerminalCase& c = GetParam();
    // Both placeholders are filled by one two-argument arg call, so a percent sign in the first
    // text could not be taken for a placeholder. Empty strings leave a valid statement, which is
    // how schema_defaults omits the extra columns.
    sql(QStringLiteral("INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO%1) "
                       "VALUES (5, 'Orbita', 'S'%2)")
            .arg(QString::fromUtf8(c.colunas), QString::fromUtf8(c.valores)));
    const QList<QSqlRecord> rows = terminals();
    ASSERT_EQ(rows.size(), 1);
    QStringList problems;
    const TerminalRow t = TerminalRow::fromRecord(rows.first(), &problems);
    EXPECT_EQ(t.codTerminal, 5);
    EXPECT_EQ(t.modeloTerminal, QStringLiteral("Orbita"));
    c.confere(t);
    expectProblems(problems, QStringLiteral("Terminal 5"), c.problemas);
}

const TerminalCase kTerminals[] = {
    {"schema_defaults",
     "",
     "",
     [](const TerminalRow& t) {
         // A column left out of the INSERT takes the schema's default, here 1 and 5; the next case
         // writes NULL explicitly and gets 0 for ACIONAMENTOLEITOR1 and TEMPO_ACIONAMENTO.
         EXPECT_EQ(t.acionamentoLeitor1, 1);
         EXPECT_EQ(t.tempoAcionamento, 5);
         EXPECT_EQ(t.tempoAcionamento2, 5);
         EXPECT_EQ(t.modeloLeitor, 0);
         EXPECT_FALSE(t.utilizaCofreColetor);
         EXPECT_FALSE(t.habTeclado);
         EXPECT_FALSE(t.liberarInvertido);
         EXPECT_TRUE(t.enderecoIp.isEmpty());
         EXPECT_TRUE(t.operacaoBio.isEmpty());
         EXPECT_TRUE(t.mensagemOn.isEmpty());
         EXPECT_TRUE(t.crachaMaster.isEmpty());
     },
     {}},
    {"null_numbers_are_zero",
     ", ACIONAMENTOLEITOR1, TEMPO_ACIONAMENTO, DIGITOSCRACHA, QTDE_DIGITAIS_KORVEL, "
     "TIPO_BIOMETRIA, FUNCAOLEITOR2, HAB_WEBSERVER",
     ", NULL, NULL, NULL, NULL, NULL, NULL, NULL",
     [](const TerminalRow& t) {
         // An explicit NULL overrides the column default in the INSERT, so these zeros come from
         // the conversion and not from the schema. They are not reported.
         EXPECT_EQ(t.acionamentoLeitor1, 0);
         EXPECT_EQ(t.tempoAcionamento, 0);
         EXPECT_EQ(t.digitosCracha, 0);
         EXPECT_EQ(t.qtdeDigitaisKorvel, 0);
         EXPECT_EQ(t.tipoBiometria, 0);
         EXPECT_EQ(t.funcaoLeitor2, 0);
         EXPECT_EQ(t.habWebserver, 0);
     },
     {}},
    {"numbers",
     ", MODELOLEITOR, FUNCAOLEITOR1, FUNCAOLEITOR2, ACIONAMENTOLEITOR1, DIGITOSCRACHA, "
     "QTDE_DIGITAIS_KORVEL, TIPO_BIOMETRIA, HAB_WEBSERVER, SENSOR_PORTA_OFF, DES_BUZZER, "
     "BOTAO_EXT_OFF, TEMPO_ACIONAMENTO2",
     ", 3, 2, 1, 30, 14, 4, 1, 4, 1, 1, 2, 255",
     [](const TerminalRow& t) {
         EXPECT_EQ(t.modeloLeitor, 3);
         EXPECT_EQ(t.funcaoLeitor1, 2);
         EXPECT_EQ(t.funcaoLeitor2, 1);
         EXPECT_EQ(t.acionamentoLeitor1, 30);
         EXPECT_EQ(t.digitosCracha, 14);
         EXPECT_EQ(t.qtdeDigitaisKorvel, 4);
         EXPECT_EQ(t.tipoBiometria, 1);
         EXPECT_EQ(t.habWebserver, 4);
         EXPECT_EQ(t.sensorPortaOff, 1);
         EXPECT_EQ(t.desBuzzer, 1);
         EXPECT_EQ(t.botaoExtOff, 2);
         // 255 is the top of the range and passes without a report; bytes_out_of_range_clamped
         // shows 256 cut back to 255 and reported.
         EXPECT_EQ(t.tempoAcionamento2, 255);
     },
     {}},
    {"yes_and_no",
     ", HAB_TECLADO, LIBERAR_INVERTIDO, UTILIZA_COFRE_COLETOR, KORVEL_TATU, BARRAS_CRIPTO, "
     "HAB_LISTA_OFF, ACESSO_DEDUTIVO, DEDUTIVO_OFF_LINE",
     ", 'S', 'N', 'S', 's', '', 'S', 'S', NULL",
     [](const TerminalRow& t) {
         EXPECT_TRUE(t.habTeclado);
         EXPECT_FALSE(t.liberarInvertido);
         EXPECT_TRUE(t.utilizaCofreColetor);
         EXPECT_FALSE(t.korvelTatu);    // lowercase is not yes
         EXPECT_FALSE(t.barrasCripto);  // blank is not yes
         EXPECT_TRUE(t.habListaOff);
         EXPECT_TRUE(t.acessoDedutivo);
         EXPECT_FALSE(t.dedutivoOffLine);  // null is not yes
     },
     {}},
    {"texts",
     ", MENSAGEM_ON, MENSAGEM_OFF, CRACHA_MASTER, ENDERECOIP, OPERACAO_BIO, SENTIDO_OPERACAO, "
     "SOFTWARE",
     ", 'Bem-vindo   ', '  Fora', '0077  ', ' 10.0.0.5 ', '1:1', 'E', 'Acesso '",
     [](const TerminalRow& t) {
         EXPECT_EQ(t.mensagemOn, QStringLiteral("Bem-vindo"));
         EXPECT_EQ(t.mensagemOff, QStringLiteral("  Fora"));  // leading blanks are the text's
         EXPECT_EQ(t.crachaMaster, QStringLiteral("0077"));
         // Loses blanks on both sides, unlike the message texts, which keep leading ones.
         EXPECT_EQ(t.enderecoIp, QStringLiteral("10.0.0.5"));
         EXPECT_EQ(t.operacaoBio, QStringLiteral("1:1"));
         EXPECT_EQ(t.sentidoOperacao, QStringLiteral("E"));
         EXPECT_EQ(t.software, QStringLiteral("Acesso"));
     },
     {}},
    {"bytes_out_of_range_clamped",
     ", TEMPO_ACIONAMENTO, TEMPO_ACIONAMENTO2, HAB_WEBSERVER",
     ", 300, -4, 256",
     [](const TerminalRow& t) {
         // Out-of-range bytes go to the nearest bound instead of a default: 300 and 256 become
         // 255, -4 becomes 0. Each is still reported, although the row stays usable.
         EXPECT_EQ(t.tempoAcionamento, 255);
         EXPECT_EQ(t.tempoAcionamento2, 0);
         EXPECT_EQ(t.habWebserver, 255);
     },
     {"TEMPO_ACIONAMENTO", "TEMPO_ACIONAMENTO2", "HAB_WEBSERVER"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, TerminalRowTest, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.nome); });

// The schema keeps numbers in number columns; a row from a database that does not (or
// lacks a column) keeps the defaults and says which terminal and column.
TEST_F(RowDatabase, TerminalRowWithATextNumberAndAMissingColumn) {
    sql(
        QStringLiteral("INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO, "
                       "DIGITOSCRACHA, HAB_TECLADO) VALUES (9, 'Orbita', 'S', 12, 'S')"));
    const QList<QSqlRecord> rows = terminals();
    ASSERT_EQ(rows.size(), 1);
    QSqlRecord record = rows.first();
    // The number column would not accept 'doze', so the text is put into the fetched record, in
    // place of the stored 12.
    QSqlField texto(QStringLiteral("DIGITOSCRACHA"), QMetaType(QMetaType::QString));
    texto.setValue(QStringLiteral("doze"));
    record.replace(record.indexOf(QStringLiteral("DIGITOSCRACHA")), texto);
    // Removing the field imitates a query result without the column; the stored 'S' would have
    // read as true, so the false below comes from the default.
    record.remove(record.indexOf(QStringLiteral("HAB_TECLADO")));

    QStringList problems;
    const TerminalRow t = TerminalRow::fromRecord(record, &problems);
    EXPECT_EQ(t.codTerminal, 9);
    EXPECT_EQ(t.digitosCracha, 0);
    EXPECT_FALSE(t.habTeclado);
    expectProblems(problems, QStringLiteral("Terminal 9"), {"DIGITOSCRACHA", "HAB_TECLADO"});
    // The report quotes the raw value, so the bad content can be found in the database.
    EXPECT_TRUE(problems.filter(QStringLiteral("DIGITOSCRACHA \"doze\"")).size() == 1)
        << show(problems);
}

// ---- Through the data module: each problem is logged once ---------------------------

TEST_F(DataModuleTest, UnusableValuesAreLoggedOnceWhileTheyLast) {
    sql("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = 'porta'");
    sql("UPDATE TERMINAIS SET TEMPO_ACIONAMENTO = 999 WHERE CODTERMINAL = 2");
    // Drops lines logged during set-up, because the total is checked below.
    logLines.clear();
    // Three full reads meet the same two bad values; remembering what was already reported keeps
    // the log at one line each instead of three.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dm->Configuracoes(true).has_value());
        EXPECT_EQ(dm->Configuracoes()->orbitaPorta, GeneralSettings::kOrbitaPortaPadrao);
        EXPECT_EQ(dm->PesquisaTerminais().size(), 2);
    }
    EXPECT_EQ(logLines.filter(QStringLiteral("Configurações gerais: ORBITA_PORTA")).size(), 1)
        << show(logLines);
    EXPECT_EQ(logLines.filter(QStringLiteral("Terminal 2: TEMPO_ACIONAMENTO")).size(), 1)
        << show(logLines);
    EXPECT_EQ(logLines.size(), 2) << show(logLines);

    // Put right, then broken again: said again.
    sql("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '3571'");
    // Reading a good value must clear the remembered problem; otherwise the second 'porta' would
    // stay silent and the count would remain at 1.
    EXPECT_EQ(dm->Configuracoes(true)->orbitaPorta, 3571);
    sql("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = 'porta'");
    dm->Configuracoes(true);
    // One line from the loop and one from the second breakage; the good read between them adds
    // none.
    EXPECT_EQ(logLines.filter(QStringLiteral("Configurações gerais: ORBITA_PORTA")).size(), 2);
}

}  // namespace
}  // namespace zelvar::test
