/*
 * Checks that nomeComando returns the constant's name for a command byte and a null pointer for a
 * byte without one.
 */
#include "protocol/command_names.h"

#include <gtest/gtest.h>

#include "protocol/constantes.h"

namespace zelvar {
namespace {

TEST(NomeComando, NamesEveryTableEntryAndNothingElse) {
    struct Case {
        quint8 comando;
        const char* nome;  // nullptr: no name
    };
    // The rows are samples: ordinary commands, two bytes shared by two constants, and the bytes 0,
    // 3 and 255, which must have no name.
    const Case cases[] = {
        {CMD::CMD_ACIONAR_RELE1, "CMD_ACIONAR_RELE1"},
        {CMD::CMD_PING_ONLINE, "CMD_PING_ONLINE"},
        {CMD::CMD_CONFIGURACAO, "CMD_CONFIGURACAO"},
        {CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, "CMD_ENVIAR_LISTA_VEXA_ACESSO"},
        {CMD::CMD_ENVIAR_REQUISICAO_BIO6xx, "CMD_ENVIAR_REQUISICAO_BIO6xx"},
        {CMD::CMD_RECEBER_VERSAO_FIRMWARE, "CMD_RECEBER_VERSAO_FIRMWARE"},
        {CMD_POLLING_EVENTOS, "CMD_POLLING_EVENTOS"},
        // One byte, two meanings: the release names it.
        {CMD::CMD_ENVIAR_PACOTE_CATRACA_SENTIDO1, "CMD_LIBERA_CATRACA_SENTIDO1"},
        {CMD::CMD_ENVIAR_PACOTE_CATRACA_SENTIDO2, "CMD_LIBERA_CATRACA_SENTIDO2"},
        {0, nullptr},
        {3, nullptr},
        {255, nullptr},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ would compare the two addresses.
    for (const auto& c : cases) {
        // Two null pointers compare equal here.
        EXPECT_STREQ(nomeComando(c.comando), c.nome) << int(c.comando);
    }
}

}  // namespace
}  // namespace zelvar
