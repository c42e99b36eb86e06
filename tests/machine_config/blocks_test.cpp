// The bytes a terminal receives during configuration, compared with blocks written out by
// hand for two representative terminals of the demo site.

#include "config_stack.h"
#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

QByteArray bytes(std::initializer_list<int> valores) {
    QByteArray b;
    for (int v : valores) b.append(char(v));
    return b;
}

QByteArray espacos(int n) {
    return QByteArray(n, ' ');
}

// A display block with a message on line 2.
QByteArray blocoComMensagem(const char* linha2) {
    return bytes({254}) + espacos(15) + QByteArray(linha2);
}

class BlocksTest : public ConfigStack {};

TEST_F(BlocksTest, TerminalsReceiveExactlyTheseBlocks) {
    // Terminal 7: access-line two-way turnstile with an offline list, six-digit badges.
    // Terminal 8: Vexa Net turnstile given an offline list, five-digit badges.
    sql(QStringLiteral("UPDATE TERMINAIS SET DIGITOSCRACHA = 6 WHERE CODTERMINAL = 7"));
    sql(QStringLiteral(
        "UPDATE TERMINAIS SET DIGITOSCRACHA = 5, HAB_LISTA_OFF = 'S' WHERE CODTERMINAL = 8"));
    start({7, 8});
    // The clock stands still until both have their clock, then moves so the Vexa Net
    // collection window closes.
    auto recebeu = [&](int n, quint8 cmd) { return !sim(n).model().lastBlock(cmd).isEmpty(); };
    ASSERT_TRUE(runUntil([&] {
        return recebeu(7, CMD::CMD_ENVIAR_HORARIOS_SEGUNDOS) &&
               recebeu(8, CMD::CMD_ENVIAR_HORARIOS_SEGUNDOS);
    }));
    ASSERT_TRUE(
        runUntil([&] { return emEstado(7, ESTADO_POLLING) && emEstado(8, ESTADO_POLLING); }, 0.25));

    // Users of both terminals: every active person allowed there, by code; 1005 is
    // inactive and 1009 may use terminal 1 only.
    const QList<int> crachas = {1001, 1002, 1003, 1004, 1006, 1007,
                                1008, 1010, 1011, 1012, 1013, 1014};

    // Input forms: one reader working both ways (011), no keypad: 1000 011 0 = 134.
    const int formas = 134;
    const QByteArray padrao = blocoComMensagem("    On-Line     ") + bytes({255});
    QByteArray offline = blocoComMensagem("Entrada OFF-LINE") +
                         blocoComMensagem(" Saida OFF-LINE ") +
                         blocoComMensagem("Modo  OFF-LINE  ");
    for (int i = 3; i < 13; ++i) offline += bytes({255}) + espacos(31);
    QByteArray horarios;
    for (int d = 0; d < 7; ++d) horarios += bytes({8, 0, 12, 0, 13, 0, 18, 0});
    horarios += QByteArray(5600 - 56, char(255));
    // 08:00:00 on 5 January 2026, the manual clock's start.
    const QByteArray relogio = bytes({5, 1, 26, 8, 0, 0});

    for (int n : {7, 8}) {
        SCOPED_TRACE(n);
        const int digitos = n == 7 ? 6 : 5;
        const auto& m = sim(n).model();
        EXPECT_EQ(m.lastBlock(CMD::CMD_MENSAGEM_PADRAO), padrao);
        EXPECT_EQ(m.lastBlock(CMD::CMD_FORMAS_ENTRADA), bytes({digitos, 1, formas, 10, 17}));
        EXPECT_EQ(m.lastBlock(CMD::CMD_MENSAGENS_PADRAO_ONOFF), offline);
        EXPECT_EQ(m.lastBlock(CMD::CMD_CONFIGURACAO_MUDANCA_ON_OFF),
                  bytes({2, 20, formas, digitos, 1, formas, 10, 17}) +
                      blocoComMensagem("    On-Line     ") + blocoComMensagem("    Off-Line    "));
        EXPECT_EQ(m.lastBlock(CMD::CMD_ENVIAR_LISTA_HORARIO), horarios);
        EXPECT_EQ(m.lastBlock(CMD::CMD_ENVIAR_HORARIOS_SEGUNDOS), relogio);
    }

    // Extended image of terminal 7: "001001" -> 00 10 01, separator 101; two packets.
    QByteArray imagem;
    for (int c : crachas) imagem += bytes({0, 0x10, c % 100 / 10 * 16 + c % 10, 101});
    EXPECT_EQ(sim(7).model().lastBlock(CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, 0),
              imagem + QByteArray(65536 - imagem.size(), '\0'));
    EXPECT_EQ(sim(7).model().lastBlock(CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, 1),
              QByteArray(65536, '\0'));

    // Variable list of terminal 8: "01001" -> 01 00, "01012" -> 01 01 (the odd last digit
    // is not sent), then 101; length 12 * 5 / 2 + 12 + 2 = 44 in front, zeros to the length.
    QByteArray variavel = bytes({0, 44});
    for (int c : crachas) variavel += bytes({0x01, c / 100 % 10 * 16 + c / 10 % 10, 101});
    variavel += QByteArray(44 - variavel.size(), '\0');
    EXPECT_EQ(sim(8).model().lastBlock(CMD::CMD_ENVIAR_LISTA_ACESSO_VARIAVEL), variavel);
}

}  // namespace
}  // namespace zelvar::test
