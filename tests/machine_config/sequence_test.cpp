// Every kind of terminal of the demo site walks the configuration sequence to its idle
// state over the real link, the real database and the simulated terminals.

#include "config_stack.h"

#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

class SequenceTest : public ConfigStack {};

TEST_F(SequenceTest, EveryDemoTerminalKindReachesItsIdleState) {
    // Terminal 9 is biometric: it identifies its fingerprint module on the way.
    const QList<int> numeros = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    start(numeros);
    auto ocioso = [&](int n) {
        return emEstado(n, n == 6 ? ESTADO_MONITORAR_EVENTO_SENSOR : ESTADO_POLLING);
    };
    // The clock moves a little every pass so the time-driven collection window closes.
    ASSERT_TRUE(runUntil(
        [&] {
            for (int n : numeros)
                if (!ocioso(n)) return false;
            return true;
        },
        0.25))
        << log.linhas().join('\n').toStdString();
    for (int n : numeros) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(sim(n).model().online());
        // The last configuration sends, in order.
        QList<quint8> enviados;
        for (const auto& c : sim(n).model().history())
            if (!c.request) enviados << c.comando;
        ASSERT_GE(enviados.size(), 4);
        EXPECT_EQ(enviados.mid(enviados.size() - 4),
                  (QList<quint8>{CMD::CMD_CONFIGURACAO_MUDANCA_ON_OFF, CMD::CMD_CONFIGURACAO,
                                 CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_FORMAS_ENTRADA}));
    }
    // The terminal with an offline list got it, and the main application heard so.
    EXPECT_FALSE(sim(7).model().lastBlock(CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, 1).isEmpty());
    EXPECT_TRUE(status.contains(QStringLiteral("Envio de lista concluído para o equipamento 7")));
}

}  // namespace
}  // namespace zelvar::test
