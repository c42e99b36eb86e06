#pragma once

#include "service/health_report.h"

namespace zelvar {

class MachineDriver;
class TDMTop;
class ImportadorBilhetes;
class CommandServer;

// Reads the running server's health off its long-lived objects; `importador` may be null,
// and so may `comandos` (a server without a command port counts it as open).
HealthSnapshot readServerHealth(MachineDriver& driver, const TDMTop& dm,
                                const ImportadorBilhetes* importador,
                                const CommandServer* comandos = nullptr);

}  // namespace zelvar
