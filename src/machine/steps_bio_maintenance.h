#pragma once

#include <QByteArray>
#include <QString>

#include "model/vexa.h"
#include "protocol/estados.h"

namespace zelvar {

class StepTable;
struct StepContext;
class TemplateFormConverter;

// Template maintenance on a biometric terminal: the job driver (81, and 83 on the same
// step), the "blocked for maintenance" message (82), sending a template (72) and its reply
// (73), deleting a card's templates (65 classic, 66 6xx) and the reply (74), and the way
// out of 86 (a template the terminal's own sensor uploaded).
void registerBioMaintenanceSteps(StepTable& tabela);

// setEstadoRequisicao: the state that sends the request of the terminal's job
// (EstadoManutencao 65, 68, 72 or 75), in the classic or the 6xx variant. The variant is
// chosen by the firmware alone (TVexa::Versao6x), as for every other request and answer
// of the module. A value that is no job gives the job driver, which ends the job.
Estado setEstadoRequisicao(const TVexa& v);

// Whether EstadoManutencao holds a job with work to do.
bool jobDeManutencao(Estado estado);

// "Taken" of the status texts: records of the job no longer pending.
int templatesTomados(const TVexa& v);
// The current card as the status texts show it: "0"-filled to 16 characters.
QString cartaoStatus(const TVexa& v);

// Shared by the reply handlers: the job moves on to its next record (none left: the job
// driver ends it).
void proximoTemplate(TVexa& v);

// Sends one request of a job to the module (command 120 or 140); accepted, the answer
// cycle of the module follows and hands the answer to `tratador`.
void enviarPedidoBio(StepContext& ctx, quint8 comando, const QByteArray& pacote, Estado proprio,
                     Estado tratador);
// The module's return code in the answer held in BufferRecebido (byte 1 in the 6xx
// variant, byte 0 classic); an answer too short for it fails the step.
quint8 codigoRespostaBio(const TVexa& v);

// SendStatus when the server has a command port.
void statusManutencao(StepContext& ctx, const QString& texto);

// Who converts light templates: the PC fingerprint layer when the server has one, else a
// converter that says the conversion is unavailable.
TemplateFormConverter& conversorDeFormas(StepContext& ctx);

}  // namespace zelvar
