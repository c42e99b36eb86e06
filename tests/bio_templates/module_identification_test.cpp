// The fingerprint module of each biometric firmware family identified by the real server:
// classic requests up to firmware 5, 6xx above, and the light module recognised by its
// model. A request of the wrong variant is refused by the simulated terminal, so the
// terminal would never reach polling.

#include "template_stack.h"

namespace zelvar::test {
namespace {

struct Modulo {
    const char* nome;
    sim::FirmwareFamily familia;
    int major;
    const char* versao;
    const char* modelo;
    bool light;
};

class ModuloTest : public TemplateStack, public ::testing::WithParamInterface<Modulo> {};

TEST_P(ModuloTest, IdentifiedInTheFamilysVariant) {
    const Modulo m = GetParam();
    iniciarComFamilia(m.familia);
    const TVexa& v = vexa(kBio);
    EXPECT_EQ(v.VersaoVexa.VersaoFirmwareSuperior, m.major);
    EXPECT_EQ(v.VersaoVexa.VersaoPlacaMDB, QString::fromLatin1(m.versao));
    EXPECT_EQ(v.VersaoVexa.ModeloPlacaMdb, QString::fromLatin1(m.modelo));
    EXPECT_EQ(v.PlacaLight, m.light);
    EXPECT_EQ(sim(kBio).model().unknownCommands(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Familias, ModuloTest,
    ::testing::Values(Modulo{"bio6", sim::FirmwareFamily::Bio6, 6, "1.2.3", "FS80", false},
                      Modulo{"bio5", sim::FirmwareFamily::Bio5, 5, "3.7", "MDB01", false},
                      Modulo{"bio4", sim::FirmwareFamily::Bio4, 4, "3.7", "MDB01", false},
                      Modulo{"bio4light", sim::FirmwareFamily::Bio4Light, 4, "3.7", "MDB5360",
                             true}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace zelvar::test
