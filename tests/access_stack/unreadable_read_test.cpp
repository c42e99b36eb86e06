// A read whose card bytes cannot be decoded, on the real stack: the simulated terminal
// sends it over loopback, the server answers it on the display as a refused read and
// logs its bytes, records nothing, and the terminal goes on serving reads.

#include "access_stack.h"

namespace zelvar::test {
namespace {

class UnreadableRead : public AccessStack {
  protected:
    void lerIlegivel(int n) {
        ASSERT_EQ(sim(n).model().badRead(1), QString());
        sim(n).flush();
    }
    QStringList linhasDoLog(const QString& trecho) { return log.linhas().filter(trecho); }
};

// On a turnstile (polling) and on a barrier gate (watching its sensors) alike.
TEST_F(UnreadableRead, RefusedOnTheDisplayLoggedWithItsBytesAndNotRecorded) {
    const struct {
        const char* nome;
        int terminal;
        quint8 ocioso;
    } casos[] = {
        {"turnstile", 1, ESTADO_POLLING},
        {"barrier gate", 6, ESTADO_MONITORAR_EVENTO_SENSOR},
    };
    iniciar({1, 6});
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const int n = c.terminal;
        lerIlegivel(n);
        ASSERT_TRUE(ate([&] {
            return emEstado(n, c.ocioso) && !sim(n).model().redLed() &&
                   comandos[n].count(CMD::CMD_MENSAGEM_PADRAO) == 2;
        }));
        EXPECT_EQ(comandos[n],
                  QList<int>({CMD::CMD_ACIONAR_LED_VERMELHO, CMD::CMD_ACIONAR_BIP_LONGO,
                              CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_DESLIGAR_LED_VERMELHO,
                              CMD::CMD_MENSAGEM_PADRAO}));
        // The terminal read the block as a refused message of two centred lines.
        EXPECT_EQ(telas[n].value(0), tela("LEITURA", "INVALIDA"));
        EXPECT_EQ(sim(n).model().malformedBlocks(), 0);
        EXPECT_EQ(sim(n).model().longBeeps(), 1);
        EXPECT_EQ(telaAtual(n), telaInicial[n]) << "back to the standard message";
        EXPECT_FALSE(sim(n).model().released());
        EXPECT_EQ(sim(n).model().relay(1).pulses, 0);
        const QStringList linhas =
            linhasDoLog(QStringLiteral("Vexa %1: leitura ilegível recusada").arg(n));
        ASSERT_EQ(linhas.size(), 1) << log.linhas().join('\n').toStdString();
        // Mode 1, origin 2 (reader 1), then the card bytes with the one that is no digit.
        EXPECT_TRUE(linhas[0].contains(QStringLiteral("(bytes 01 00 02 ")));
        EXPECT_TRUE(linhas[0].contains(QStringLiteral(" 01 0b 00 01 ff ")));
        EXPECT_TRUE(historicoOnline().isEmpty()) << "nobody to record";
    }
}

// After the refusal the terminal serves the next read as always.
TEST_F(UnreadableRead, TheTerminalGoesOnServingReads) {
    iniciar({1});
    lerIlegivel(1);
    ASSERT_TRUE(ate([&] { return comandos[1].contains(CMD::CMD_DESLIGAR_LED_VERMELHO); }));
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 1));
    EXPECT_EQ(historicoOnline(), QList<LinhaHistorico>({linha("1001", "E", "L", 0, 1)}));
    EXPECT_EQ(telas[1].value(0), tela("LEITURA", "INVALIDA"));
    EXPECT_EQ(telas[1].value(2), tela("ANA", "ENTRADA LIBERADA"));
}

}  // namespace
}  // namespace zelvar::test
