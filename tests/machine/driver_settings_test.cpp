// What starting communication takes from the typed general settings and terminal rows:
// the refusal lines, the unpaid-fees text, the terminal port and the registered addresses.

#include <gtest/gtest.h>

#include <algorithm>

#include "machine_harness.h"

namespace zelvar::test {
namespace {

struct Refusal {
    const char* nome;
    bool baseAcesso;
    const char* mensagem;  // MENSAGEM_BLOQ_NAO_GRATA / MSGINADIMPLENCIA
    const char* linha1;
    const char* linha2;
    const char* inadimplencia;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Refusal. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.nome;
}

class RefusalLinesTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalLinesTest, StartSetsTheLinesFromTheSettings) {
    const Refusal& c = GetParam();
    FakeMachine m({linhaTerminal(1)});
    // Both settings get the same text, so the result shows which one was used: with baseAcesso
    // false the lines stay built-in although mensagemBloqNaoGrata is filled.
    m.fonte.configs.mensagemBloqNaoGrata = QString::fromUtf8(c.mensagem);
    m.fonte.configs.msgInadimplencia = QString::fromUtf8(c.mensagem);
    QStringList linhas;
    DriverHooks hooks;
    hooks.baseAcesso = [&] { return c.baseAcesso; };
    hooks.setMsgNaoGrata = [&](const QString& l1, const QString& l2) { linhas = {l1, l2}; };
    hooks.baseMensalidades = [&] { return !c.baseAcesso; };
    // Replaces the driver made by FakeMachine, which has empty hooks. This must come before
    // start(), where the hooks are used. The step table is empty because only the start is under
    // test.
    m.driver = std::make_unique<MachineDriver>(m.link, m.dm, m.fonte, m.ui, m.log, hooks,
                                               StepTable{}, false);
    m.start();
    EXPECT_EQ(linhas, QStringList({QString::fromUtf8(c.linha1), QString::fromUtf8(c.linha2)}));
    EXPECT_EQ(m.driver->msgInadimplencia(), QString::fromUtf8(c.inadimplencia));
    // What the access decision is given.
    const AccessEnvironment& acesso = m.driver->accessEnvironment();
    EXPECT_EQ(QStringList({acesso.MSGNAOGRATA_L1, acesso.MSGNAOGRATA_L2}), linhas);
    EXPECT_EQ(acesso.MSGINADIMPLENCIA, QString::fromUtf8(c.inadimplencia));
    EXPECT_EQ(acesso.BASE_ACESSO, c.baseAcesso);
    EXPECT_EQ(acesso.BASE_MENSALIDADES, !c.baseAcesso);
}

// A display line holds 16 characters. The 20 of "Dirija-se a portaria" are cut after "Dirija-se a
// port", in the middle of a word, and the remaining "aria" is padded with 12 spaces. An empty
// setting keeps the built-in pair.
const Refusal kRefusals[] = {
    {"empty_keeps_built_in", true, "", "     ACESSO     ", "   BLOQUEADO    ", ""},
    {"twenty_characters", true, "Dirija-se a portaria", "Dirija-se a port", "aria            ", ""},
    {"membership_database_takes_fees_text", false, "Mensalidade em atraso", "     ACESSO     ",
     "   BLOQUEADO    ", "Mensalidade em atraso"},
};

INSTANTIATE_TEST_SUITE_P(Settings, RefusalLinesTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(DriverSettingsTest, OpensTheSettingsPortAndRegistersEachTerminalsAddress) {
    TerminalRow com = linhaTerminal(1);
    com.enderecoIp = QStringLiteral("10.0.0.5");
    FakeMachine m({com, linhaTerminal(2)});
    m.fonte.configs.orbitaPorta = 4321;
    m.start();
    EXPECT_EQ(m.driver->portaTerminais(), 4321);
    const auto& calls = m.link.calls();
    const auto init = std::find_if(calls.cbegin(), calls.cend(), [](const auto& r) {
        return r.call == FakeVexaInterface::Call::InitComm;
    });
    ASSERT_NE(init, calls.cend());
    // The fake link records the port of an InitComm call in tamanhoResposta.
    EXPECT_EQ(init->tamanhoResposta, 4321);
    EXPECT_EQ(m.link.expectedAddresses.value(1), QStringLiteral("10.0.0.5"));
    // Terminal 2 has no address in its row. value() also gives an empty string for a missing key,
    // so this holds whether or not an entry was made.
    EXPECT_TRUE(m.link.expectedAddresses.value(2).isEmpty());
}

}  // namespace
}  // namespace zelvar::test
