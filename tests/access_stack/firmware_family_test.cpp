// Each firmware family the simulator offers, against the real server and database: the
// server identifies it and carries a refusal and a release out the way that family needs
// (red LED or not, short beep, green LED), never sending a command the family lacks.

#include "access_stack.h"
#include "sim/ticket_encoder.h"

namespace zelvar::test {
namespace {

using sim::FirmwareFamily;

struct Familia {
    const char* nome;
    FirmwareFamily familia;
    int linha;             // product line the server reads
    int major;             // firmware major the server reads
    Estado aposMensagem;   // where the refused message leaves the terminal
    QList<int> recusa;     // visible commands of a refusal
    QList<int> liberacao;  // visible commands of a release, up to the standard message
};

class FamiliaTest : public AccessStack, public ::testing::WithParamInterface<Familia> {};

constexpr int kLed = CMD::CMD_ACIONAR_LED_VERMELHO;
constexpr int kLedOff = CMD::CMD_DESLIGAR_LED_VERMELHO;
constexpr int kBipLongo = CMD::CMD_ACIONAR_BIP_LONGO;
constexpr int kBipCurto = CMD::CMD_ACIONAR_BIP_CURTO;
constexpr int kVerde = CMD::CMD_ACIONAR_LED_VERDE;
constexpr int kMsg = CMD::CMD_MENSAGEM_PADRAO;
constexpr int kEntrada = CMD::CMD_LIBERA_CATRACA_SENTIDO2;  // terminal 1's way in

// Terminal 1 (entry-only turnstile) running the family: an unknown badge, then Ana.
TEST_P(FamiliaTest, IdentifiedRefusedAndReleasedAsTheFamilyNeeds) {
    const Familia f = GetParam();
    firmware(1, f.familia);
    iniciar({1});
    EXPECT_EQ(vexa(1).VersaoVexa.Linha, f.linha);
    EXPECT_EQ(vexa(1).VersaoVexa.VersaoFirmwareSuperior, f.major);
    EXPECT_EQ(vexa(1).VersaoVexa.VexaAcesso, f.linha >= 14);

    ler(1, "5555");
    ASSERT_TRUE(eventsUntil([&] { return !telas[1].isEmpty(); }));
    EXPECT_EQ(telas[1].value(0), (Tela{"0000000000005555", Centraliza16("NAO CADASTRADO")}));
    ASSERT_TRUE(eventsUntil([&] { return emEstado(1, f.aposMensagem); }));
    ASSERT_TRUE(esperaFim(1, 1));
    EXPECT_EQ(historicoOnline().last(), linha("5555", "E", "B", 1, 1));
    EXPECT_EQ(comandos[1], f.recusa + QList<int>{kMsg});
    EXPECT_FALSE(sim(1).model().redLed());

    comandos.clear();
    telas.clear();
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));
    EXPECT_EQ(telaAtual(1), tela("ANA", "ENTRADA LIBERADA"));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 2));
    EXPECT_EQ(historicoOnline().last(), linha("1001", "E", "L", 0, 1));
    EXPECT_EQ(comandos[1], f.liberacao + QList<int>{kMsg});
    EXPECT_EQ(sim(1).model().unknownCommands(), 0) << "the server sent a command it lacks";
    EXPECT_EQ(sim(1).model().malformedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Familias, FamiliaTest,
    ::testing::Values(
        Familia{"acesso6",
                FirmwareFamily::Acesso6,
                14,
                6,
                ESTADO_DESLIGAR_LED_VERMELHO,
                {kLed, kBipLongo, kMsg, kLedOff},
                {kMsg, kEntrada}},
        // Firmware 4 and below beep short before the released message.
        Familia{"acesso4",
                FirmwareFamily::Acesso4,
                14,
                4,
                ESTADO_DESLIGAR_LED_VERMELHO,
                {kLed, kBipLongo, kMsg, kLedOff},
                {kBipCurto, kMsg, kEntrada}},
        // Firmware 3 has no red LED: long beep, the refused message, its time, the standard.
        Familia{"acesso3",
                FirmwareFamily::Acesso3,
                14,
                3,
                ESTADO_AGUARDA_TEMPO_MENSAGEM,
                {kBipLongo, kMsg},
                {kBipCurto, kMsg, kEntrada}},
        // Product line 18 lights the green LED between the short beep and the message.
        Familia{"line18",
                FirmwareFamily::Line18,
                18,
                4,
                ESTADO_DESLIGAR_LED_VERMELHO,
                {kLed, kBipLongo, kMsg, kLedOff},
                {kBipCurto, kVerde, kMsg, kEntrada}},
        Familia{"net5",
                FirmwareFamily::Net5,
                13,
                5,
                ESTADO_DESLIGAR_LED_VERMELHO,
                {kLed, kBipLongo, kMsg, kLedOff},
                {kMsg, kEntrada}},
        Familia{"net3",
                FirmwareFamily::Net3,
                13,
                3,
                ESTADO_AGUARDA_TEMPO_MENSAGEM,
                {kBipLongo, kMsg},
                {kBipCurto, kMsg, kEntrada}}),
    [](const auto& info) { return std::string(info.param.nome); });

// The green LED is lit before the released message shows, as the person sees it.
TEST_F(AccessStack, LineEighteenLightsTheGreenLedBeforeTheReleasedMessage) {
    firmware(1, FirmwareFamily::Line18);
    iniciar({1});
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));
    const auto& eventos = sim(1).model().events();
    const auto verde = std::find(eventos.begin(), eventos.end(), QStringLiteral("green LED on"));
    const auto mensagem = std::find_if(eventos.begin(), eventos.end(), [](const QString& e) {
        return e.contains(QLatin1String("ENTRADA LIBERADA"));
    });
    ASSERT_NE(verde, eventos.end());
    ASSERT_NE(mensagem, eventos.end());
    EXPECT_LT(verde - eventos.begin(), mensagem - eventos.begin());
    EXPECT_TRUE(sim(1).model().greenLed());
}

class NetTest : public AccessStack, public ::testing::WithParamInterface<FirmwareFamily> {};

// A Vexa Net takes its offline list as the variable list and hands its store over in the
// window after the offline messages; it is never sent the extended list nor asked the count.
TEST_P(NetTest, TakesTheVariableListAndCollectsByWindow) {
    firmware(7, GetParam());
    start({7});
    sim(7).model().storeOfflineTicket(10, QStringLiteral("1001"), manual.nowDateTime());
    ASSERT_TRUE(todosOciosos({7}));
    EXPECT_FALSE(vexa(7).VersaoVexa.VexaAcesso);
    const sim::TerminalModel& t = sim(7).model();
    EXPECT_FALSE(t.lastBlock(CMD::CMD_ENVIAR_LISTA_ACESSO_VARIAVEL).isEmpty());
    EXPECT_TRUE(t.lastBlock(CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, 0).isEmpty());
    ASSERT_TRUE(ate([&] { return historico().size() == 1; }));
    EXPECT_TRUE(t.storedTickets().empty());
    EXPECT_EQ(t.unknownCommands(), 0) << "the server sent a command the family lacks";
}

// The offline list the server sends a Vexa Net (the demo's terminal 7 has no digit count
// of its own, so each card goes as long as it is) is one the terminal can read: once the
// server is gone, a person on the list is released and one not on it is refused, each
// stored for the next collection.
TEST_P(NetTest, ReleasesOfflineWhoIsOnItsListOnceTheServerIsGone) {
    firmware(7, GetParam());
    iniciar({7});
    const int naLista = int(vexa(7).ListCartoes.size());
    ASSERT_GT(naLista, 0);
    EXPECT_EQ(quint8(sim(7).model().lastBlock(CMD::CMD_CONFIGURACAO)[14]), 0)
        << "the demo's terminal 7 sets no digit count";
    EXPECT_EQ(sim(7).model().offlineList().size(sim(7).model().cardDigits()), naLista);

    driver->PararComunicacao(true);
    ASSERT_TRUE(eventsUntil([&] { return !sim(7).model().connected(); }));
    ASSERT_FALSE(sim(7).model().online());

    const auto tipoDoUltimo = [&] { return quint8(sim(7).model().storedTickets().back()[2]); };
    const int bipsAntes = sim(7).model().longBeeps();
    // Ana (1001) is on the list.
    ASSERT_EQ(sim(7).model().read(QStringLiteral("1001"), 1), QString());
    ASSERT_EQ(sim(7).model().storedTickets().size(), 1u);
    EXPECT_TRUE(tipoDoUltimo() == sim::kStoredEntryReleased ||
                tipoDoUltimo() == sim::kStoredExitReleased)
        << int(tipoDoUltimo());
    EXPECT_EQ(sim(7).model().longBeeps(), bipsAntes);
    // Iara (1009) may use terminal 1 only; 4242 is nobody's badge.
    for (const char* fora : {"1009", "4242"}) {
        ASSERT_EQ(sim(7).model().read(QString::fromLatin1(fora), 1), QString());
        EXPECT_TRUE(tipoDoUltimo() == sim::kStoredEntryBlocked ||
                    tipoDoUltimo() == sim::kStoredExitBlocked)
            << fora << " " << int(tipoDoUltimo());
    }
    EXPECT_EQ(sim(7).model().longBeeps(), bipsAntes + 2);
}

INSTANTIATE_TEST_SUITE_P(Familias, NetTest,
                         ::testing::Values(FirmwareFamily::Net5, FirmwareFamily::Net3),
                         [](const auto& info) {
                             return sim::toString(info.param).remove(u'-').toStdString();
                         });

}  // namespace
}  // namespace zelvar::test
