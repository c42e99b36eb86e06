#pragma once

namespace zelvar {

class StepTable;

// After the firmware of a biometric terminal: the version and then the model of its
// fingerprint module, classic (51, 52, 55, 56) or 6xx (53, 54, 57, 58), then on to the
// configuration. The answers come through the cycle of steps_bio_cycle.h.
void registerBioIdentificationSteps(StepTable& tabela);

}  // namespace zelvar
