// The fingerprint-template orders of the main application (commands 9, 11, 12, 13): each
// posts a maintenance job to one terminal; the terminal's steps take it and run it.

#include <exception>

#include "common/event_log.h"
#include "common/text_helpers.h"
#include "data/access_database.h"
#include "machine/driver.h"
#include "machine/state_door.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

// Posted, not written: the terminal's idle step takes the job once the terminal is free,
// and only its steps set the job's fields.
void postarJob(TVexa& v, Estado job, QList<TTemplate> templates = {}) {
    v.requests.postTemplateJob({.kind = job, .templates = std::move(templates)});
    requestVisit(v);
}

}  // namespace

QList<int> MachineDriver::terminaisBiometricos(int somente) {
    QList<int> numeros = dm_.TerminaisBiometricos();
    if (somente > 0) numeros = numeros.contains(somente) ? QList<int>{somente} : QList<int>{};
    return numeros;
}

bool MachineDriver::EnviarDigitais(int IdVexa) {
    const auto status = [this](const QString& t) {
        if (hooks_.sendStatus) hooks_.sendStatus(t);
    };
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return false;
    if (!v->Biometrico) {
        status(QStringLiteral("Terminal %1 não é um equipamento biométrico.").arg(IdVexa));
        return false;
    }
    try {
        status(QStringLiteral("Montando lista de Digitais no Terminal %1").arg(IdVexa));
        postarJob(*v, ESTADO_INCLUIR_DIGITAL, dm_.MontaListaTemplates(IdVexa, v->TipoBio));
        return true;
    } catch (const std::exception& e) {
        status(QStringLiteral("Terminal %1 Erro: ").arg(IdVexa) + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool MachineDriver::ExcluirUmaDigital(const QString& Cracha, int IdVexa) {
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return false;
    TTemplate t;
    t.Cartao = Formata(Cracha, 16).right(16);
    if (hooks_.sendStatus)
        hooks_.sendStatus(
            QStringLiteral("Terminal %1 excluindo digital do crachá %2").arg(IdVexa).arg(t.Cartao));
    postarJob(*v, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, {t});
    return true;
}

bool MachineDriver::ExcluirDigitalInativos(int IdVexa) {
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return false;
    // A failure of the database goes to the command, which logs it.
    QList<TTemplate> lista = dm_.PedestresInativos();
    if (lista.isEmpty()) {
        if (hooks_.sendStatus)
            hooks_.sendStatus(
                QStringLiteral("Terminal %1Nenhuma digital inativa encontrada.").arg(IdVexa));
        return false;
    }
    postarJob(*v, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, std::move(lista));
    return true;
}

bool MachineDriver::ReceberDigitais(int IdVexa) {
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return false;
    if (!v->Biometrico) {
        if (hooks_.sendStatus)
            hooks_.sendStatus(
                QStringLiteral("Terminal %1 não é um equipamento biométrico.").arg(IdVexa));
        return false;
    }
    if (hooks_.sendStatus)
        hooks_.sendStatus(
            QStringLiteral("Terminal %1 inciando recebimento de digitais.").arg(IdVexa));
    postarJob(*v, ESTADO_REQUISICAO_LISTA_DIGITAL);
    return true;
}

}  // namespace zelvar
