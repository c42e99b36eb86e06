// The bytes a terminal receives during configuration, compared with blocks written out by
// hand for representative terminals of the demo site.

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

// Every configuration block (command 100) the terminal received, in order.
QList<QByteArray> blocosDeConfiguracao(const sim::TerminalModel& m) {
    QList<QByteArray> blocos;
    for (const auto& c : m.history())
        if (!c.request && c.comando == CMD::CMD_CONFIGURACAO) blocos << c.data;
    return blocos;
}

// Two-way turnstile (2) given a master card, encrypted bar codes and 16-digit badges;
// collector urn (4) and barrier gate (6) as the demo site has them. Every row keeps the
// default relay times 5 and 5 and bar-code readers (MODELOLEITOR 0); all run the Vexa
// Acesso firmware, which is not biometric. The offline and online blocks differ only in
// byte 0, the operating mode.
// clang-format off
QByteArray configuracaoTerminal2(int modo) {
    return bytes({
        modo,                                      // 0: 0 offline, 1 online
        1,                                         // 1: HAB_TECLADO 'S'
        1, 0,                                      // 2-3: two-way turnstile, no urn: relay 1
                                                   //      registers either way, relay 2 off
        5, 0,                                      // 4-5: TEMPO_ACIONAMENTO; relay 2 off: 0
        0,                                         // 6: bar-code reader
        3, 0,                                      // 7-8: one reader, normal: both ways
        0, 0, 0, 0,                                // 9-12: never set
        0,                                         // 13: no offline list
        16,                                        // 14: DIGITOSCRACHA
        0, 0, 1, 0, 0, 0, 0, 0, 0,                 // 15-23: only register-denied (17) is 1
        12,                                        // 24: proximity default both directions
        0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34,  // 25-31: first 14 digits of the master
                                                   //        card, packed BCD
        0, 0,                                      // 32-33: pictograms, buzzer
        0, 0, 0, 0, 0, 0,                          // 34-39: no sensor events
        0,                                         // 40: no bio enrolment
        0,                                         // 41: 16 digits > 14: no online date
        0x2A, 0xA8,                                // 42-43: variable digits of encrypted
                                                   //        bar codes
        0,                                         // 44: one reader
        0,                                         // 45: not biometric
        0,                                         // 46: not a Vexa Acesso 2
        2,                                         // 47: BARRAS_CRIPTO 'S'
        0, 0,                                      // 48-49: no bio recognition/variable
    });
}

QByteArray configuracaoTerminal4(int modo) {
    return bytes({
        modo,                                      // 0: 0 offline, 1 online
        0,                                         // 1: HAB_TECLADO empty
        1, 3,                                      // 2-3: urn: relay 1 registers, relay 2 exit
        5, 5,                                      // 4-5: both relay times kept in this mode
        0,                                         // 6: bar-code reader
        2, 0,                                      // 7-8: FUNCAOLEITOR1/2 kept (no turnstile)
        0, 0, 0, 0,                                // 9-12: never set
        0,                                         // 13: no offline list
        0,                                         // 14: DIGITOSCRACHA 0
        0, 0, 1, 0, 0, 0, 0, 0,                    // 15-22: only register-denied (17) is 1
        0,                                         // 23: keypad echo
        11,                                        // 24: proximity default exit (normal)
        0, 0, 0, 0, 0, 0, 0,                       // 25-31: no master card
        0, 0,                                      // 32-33
        0, 0, 0, 0, 0, 0,                          // 34-39: no sensor events
        0,                                         // 40
        1,                                         // 41: 0 digits <= 14: online date
        0, 0,                                      // 42-43: plain bar codes: 00 00
        0, 0, 0, 0, 0, 0,                          // 44-49: one reader, not bio, not Acesso 2,
                                                   //        no encryption
    });
}

QByteArray configuracaoTerminal6(int modo) {
    return bytes({
        modo,                                      // 0: 0 offline, 1 online
        0,                                         // 1: HAB_TECLADO empty
        0, 0,                                      // 2-3: barrier gate: no relay function
        5, 0,                                      // 4-5: TEMPO_ACIONAMENTO; relay 2 zeroed
        0,                                         // 6: bar-code reader
        3, 0,                                      // 7-8: counted as turnstile: both ways
        0, 0, 0, 0,                                // 9-12: never set
        0,                                         // 13: no offline list
        0,                                         // 14: DIGITOSCRACHA 0
        0, 0, 1, 0, 0, 0, 0, 0,                    // 15-22: only register-denied (17) is 1
        0,                                         // 23: keypad echo
        11,                                        // 24: proximity default exit (normal)
        0, 0, 0, 0, 0, 0, 0,                       // 25-31: no master card
        0, 0,                                      // 32-33
        1, 3, 1,                                   // 34-36: barrier sensor events
        1, 1, 0,                                   // 37-39: barrier sensor times
        0,                                         // 40
        1,                                         // 41: 0 digits <= 14: online date
        0, 0,                                      // 42-43: plain bar codes: 00 00
        0, 0, 0, 0, 0, 0,                          // 44-49
    });
}
// clang-format on

TEST_F(BlocksTest, ConfigurationBlocksMatchTheTerminalRows) {
    sql(
        QStringLiteral("UPDATE TERMINAIS SET CRACHA_MASTER = '1234567890123456', "
                       "BARRAS_CRIPTO = 'S', DIGITOSCRACHA = 16 WHERE CODTERMINAL = 2"));
    const QList<int> numeros = {2, 4, 6};
    start(numeros);
    ASSERT_TRUE(runUntil(
        [&] {
            for (int n : numeros)
                if (!emEstado(n, n == 6 ? ESTADO_MONITORAR_EVENTO_SENSOR : ESTADO_POLLING))
                    return false;
            return true;
        },
        0.25))
        << log.linhas().join('\n').toStdString();

    const QMap<int, QByteArray (*)(int)> esperado = {
        {2, configuracaoTerminal2}, {4, configuracaoTerminal4}, {6, configuracaoTerminal6}};
    for (int n : numeros) {
        SCOPED_TRACE(n);
        const QList<QByteArray> blocos = blocosDeConfiguracao(sim(n).model());
        ASSERT_GE(blocos.size(), 2);
        EXPECT_EQ(blocos.first().toHex(' '), esperado[n](MODO_OFF_LINE).toHex(' '));
        EXPECT_EQ(blocos.last().toHex(' '), esperado[n](MODO_ON_LINE).toHex(' '));
        EXPECT_EQ(blocos.last().size(), 50);
    }
}

}  // namespace
}  // namespace zelvar::test

namespace zelvar::test {
namespace {

// A master card that is not a number: the operator is warned, naming the terminal and
// the card, and the terminal is configured without a master card; the rest of its
// configuration (its offline list among it) is as usual.
TEST_F(BlocksTest, MasterCardThatCannotBeEncodedIsWarnedAndLeftOut) {
    sql(QStringLiteral("UPDATE TERMINAIS SET CRACHA_MASTER = '12A4' WHERE CODTERMINAL = 7"));
    start({7});
    ASSERT_TRUE(runUntil([&] { return emEstado(7, ESTADO_POLLING); }, 0.25))
        << log.linhas().join('\n').toStdString();

    const QList<QByteArray> blocos = blocosDeConfiguracao(sim(7).model());
    ASSERT_GE(blocos.size(), 2);
    for (const QByteArray& b : {blocos.first(), blocos.last()}) {
        ASSERT_EQ(b.size(), 50);
        EXPECT_EQ(b.mid(25, 7), QByteArray(7, '\0')) << b.toHex(' ').toStdString();
        EXPECT_EQ(int(quint8(b[13])), 1) << "offline list announced";
    }
    const QString linhas = log.linhas().join('\n');
    EXPECT_TRUE(linhas.contains(QStringLiteral(
        "Vexa 7: cartão mestre '12A4' inválido (só pode ter dígitos); terminal configurado "
        "sem cartão mestre.")))
        << linhas.toStdString();
    // Said once, not at every configuration block.
    EXPECT_EQ(linhas.count(QStringLiteral("cartão mestre '12A4'")), 1);
}

}  // namespace
}  // namespace zelvar::test
