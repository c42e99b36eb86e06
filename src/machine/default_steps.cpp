/*
 * Builds the table that gives each terminal state its step, group by group, for the driver to look
 * up by state on a visit. The registrations share nothing but the table passed to them, and a
 * state that no group registers is reported by the driver when a terminal stands in it.
 */
#include "machine/step_table.h"
#include "machine/steps_access_validation.h"
#include "machine/steps_bio_cycle.h"
#include "machine/steps_bio_identification.h"
#include "machine/steps_bio_maintenance.h"
#include "machine/steps_bio_retrieval.h"
#include "machine/steps_collection.h"
#include "machine/steps_configuration.h"
#include "machine/steps_inspection.h"
#include "machine/steps_lists.h"
#include "machine/steps_pc_reader.h"
#include "machine/steps_release.h"
#include "machine/steps_signals.h"
#include "machine/steps_urn_gate.h"

namespace zelvar {

// Every group of steps the server has; a new group adds its registration here.
StepTable defaultStepTable() {
    // A fresh table per call, so the driver that receives it owns it alone.
    StepTable tabela;
    registerConnectionSteps(tabela);
    registerFirmwareSteps(tabela);
    registerConfigurationSteps(tabela);
    registerListSteps(tabela);
    registerCollectionSteps(tabela);
    registerBioIdentificationSteps(tabela);
    registerBioCycleSteps(tabela);
    registerBioMaintenanceSteps(tabela);
    registerBioRetrievalSteps(tabela);
    registerAccessValidationSteps(tabela);
    registerReleaseSteps(tabela);
    registerSignalSteps(tabela);
    registerUrnGateSteps(tabela);
    registerInspectionSteps(tabela);
    registerPcReaderSteps(tabela);
    return tabela;
}

}  // namespace zelvar
