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
    // Numbers of the protocol that this server never enters: a keypad definition, the urn's
    // and the printer's messages, answers and lists of other products' fingerprint modules.
    for (Estado e :
         {ESTADO_DEFINICAO_TECLADO, ESTADO_AGUARDAR_DEFINICAO_TECLADO, ESTADO_ENVIAR_MSG_URNA,
          ESTADO_MONITORAR_URNA, ESTADO_ENVIAR_MSG_IMPRESSORA, ESTADO_ENVIAR_MSG_IMPRIMINDO,
          ESTADO_RESPOSTA_REQUISICAO_EXCLUSAO_TEMPLATE, ESTADO_ENVIAR_LISTA_SEM_DIGITAL,
          ESTADO_ENVIAR_LISTA_SEM_DIGITAL_VEXA_ACESSO, ESTADO_IDENTIFICACAO_RRD})
        tabela.neverEntered(e);
    tabela.setComplete(true);
    return tabela;
}

}  // namespace zelvar
