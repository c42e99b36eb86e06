#include "machine/unreadable_read.h"

#include "common/text_helpers.h"
#include "machine/state_door.h"
#include "machine/step_support.h"

namespace zelvar {

namespace {

// Firmware that lights the red LED before the refused message (as the access decision).
constexpr int kFirmwareComLedVermelho = 4;

}  // namespace

void recusarLeituraIlegivel(TVexa& v, Estado origem) {
    v.unreadableReadRefusal = false;
    v.MensagemPadrao =
        Centraliza16(QStringLiteral("LEITURA")) + Centraliza16(QStringLiteral("INVALIDA"));
    SendAndWait::restartCount(v);
    const bool led = v.VersaoVexa.VersaoFirmwareSuperior >= kFirmwareComLedVermelho;
    // The long beep goes on to the refused message unless told to come back somewhere.
    changeState(v, {.EstadoAtual = led ? ESTADO_LIGAR_LED_VERMELHO : ESTADO_ENVIO_BIP_LONG,
                    .EstadoProximo = ESTADO_ENVIAR_MSG_ACESSO_NEGADO,
                    .EstadoAnterior = origem});
}

}  // namespace zelvar
