#pragma once

#include <QList>

#include "model/manutencao_template.h"
#include "model/template.h"
#include "protocol/estados.h"

namespace zelvar {

// A terminal's fingerprint-template job (sending, deleting or reading back templates):
// what lives as long as the job. Set up by the terminal's idle step from a posted request
// (TerminalRequests), then written only by the template steps.
struct FingerprintJob {
    QList<TTemplate> ListaTemplates;
    TTemplate Templ;
    TManutencaoTemplate ManutencaoTemplate;
    int IndexListTemplates = 0;
    int LengthListTemplates = 0;
    // A job runs.
    bool ManTemplates = false;
    bool IncluindoListaBio = false;
    // Kind of the job, held as a state value, and the step of it under way.
    Estado EstadoManutencao = ESTADO_CONECTAR;
    Estado EstadoAtualMgrBio = ESTADO_CONECTAR;

    // Takes the next pending template into Templ unless Templ still holds a card; counts
    // every call in IndexListTemplates. False when no template was pending.
    bool getNextTemplate() {
        ++IndexListTemplates;
        if (ListaTemplates.isEmpty()) return false;
        if (Templ.Cartao.isEmpty()) Templ = ListaTemplates.takeFirst();
        return true;
    }
};

}  // namespace zelvar
