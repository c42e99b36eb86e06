// A Vexa Bio terminal of the demo site identifies its fingerprint module over the real
// link, the real database and the simulated terminal, then reaches polling.

#include <memory>

#include "../machine_config/config_stack.h"
#include "protocol/constantes.h"
#include "sim/bio_module.h"
#include "sim/terminal_model.h"

namespace zelvar::test {
namespace {

class BioStackTest : public ConfigStack {};

TEST_F(BioStackTest, SlowModuleIsIdentifiedAndTheTerminalReachesPolling) {
    constexpr int kBio = 9;
    start({kBio});
    sim::BioModuleSetup modulo;
    modulo.processingAnswers = 2;
    modulo.versionText = QStringLiteral("2.0.1");
    modulo.modelText = QStringLiteral("LC");
    sim(kBio).model().setBioModule(std::make_unique<sim::SimBioModule>(modulo));
    ASSERT_TRUE(runUntil([&] { return emEstado(kBio, ESTADO_POLLING); }, 0.25))
        << log.linhas().join('\n').toStdString();
    const TVexa& v = vexa(kBio);
    EXPECT_EQ(v.VersaoVexa.VersaoPlacaMDB, QStringLiteral("2.0.1"));
    EXPECT_EQ(v.VersaoVexa.ModeloPlacaMdb, QStringLiteral("LC"));
    int pedidos = 0, perguntas = 0, classicos = 0;
    for (const auto& c : sim(kBio).model().history()) {
        pedidos += c.comando == CMD::CMD_ENVIAR_REQUISICAO_BIO6xx;
        perguntas += c.comando == CMD::CMD_RECEBER_REQUISICAO_BIO6xx;
        classicos += c.comando == CMD::CMD_ENVIAR_REQUISICAO_BIO;
    }
    // Firmware 6: the 6xx variant only; each of the two requests asked three times.
    EXPECT_EQ(pedidos, 2);
    EXPECT_EQ(perguntas, 6);
    EXPECT_EQ(classicos, 0);
}

}  // namespace
}  // namespace zelvar::test
