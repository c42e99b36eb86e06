#pragma once

#include "service/health_report.h"

namespace zelvar {

class MachineDriver;
class TDMTop;
class ImportadorBilhetes;

// Reads the running server's health off its long-lived objects; `importador` may be null.
HealthSnapshot readServerHealth(MachineDriver& driver, const TDMTop& dm,
                                const ImportadorBilhetes* importador);

}  // namespace zelvar
