#include "protocol/constantes.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

// Values that other code relies on being shared or distinct on the wire.
TEST(Constantes, SharedAndBoundaryValues) {
    static_assert(CMD::CMD_LIBERA_CATRACA_SENTIDO1 == CMD::CMD_ENVIAR_PACOTE_CATRACA_SENTIDO1);
    static_assert(CMD::CMD_LIBERA_CATRACA_SENTIDO2 == CMD::CMD_ENVIAR_PACOTE_CATRACA_SENTIDO2);
    static_assert(Acionamento_Torniquete == Acionamento_Coletor_Urna);
    static_assert(TpLeitor_WIEGAND_FC_SEM_ZERO == TpLeitor_PROXIMIDADE_WIEGAND_FC_SEM_ZERO);
    static_assert(ESTADO_CONECTAR == 0 && ESTADO_IDENTIFICACAO_RRD == ESTADO_COUNT - 1);
    static_assert(TAM::TCMD_CONFIGURACAO == 50 && TAM::TCMD_ENVIAR_LISTA_VEXA_ACESSO == 131072);
    EXPECT_EQ(CnsACK, 6);
}

}  // namespace
}  // namespace zelvar
