// The fingerprint-template orders of the main application (commands 9, 11, 12, 13): each
// posts a maintenance job to one terminal; the terminal's steps take it and run it.

#include <algorithm>
#include <exception>

#include "common/event_log.h"
#include "common/log_categories.h"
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

namespace {

// Every biometric terminal, or only `somente` among them when it is positive.
QList<int> somenteOs(QList<int> numeros, int somente) {
    if (somente > 0) numeros = numeros.contains(somente) ? QList<int>{somente} : QList<int>{};
    return numeros;
}

}  // namespace

QList<int> MachineDriver::terminaisBiometricos(int somente) {
    return somenteOs(dm_.TerminaisBiometricos(), somente);
}

void MachineDriver::porTerminaisBiometricos(int somente, std::function<void(int)> acao) {
    const quint64 id = ++proximaOrdem_;
    std::unique_ptr<PendingBiometricTerminals> pedido =
        dm_.askBiometricTerminals([this, id] { terminaisBiometricosChegaram(id); });
    if (!pedido) {
        CommandTarget::porTerminaisBiometricos(somente, std::move(acao));
        return;
    }
    ordensBiometricas_.push_back(
        {.id = id, .somente = somente, .acao = std::move(acao), .pedido = std::move(pedido)});
    if (ordensBiometricas_.back().pedido->answer()) terminaisBiometricosChegaram(id);
}

void MachineDriver::terminaisBiometricosChegaram(quint64 id) {
    const auto it = std::find_if(ordensBiometricas_.begin(), ordensBiometricas_.end(),
                                 [id](const OrdemBiometrica& o) { return o.id == id; });
    if (it == ordensBiometricas_.end()) return;
    const std::optional<BiometricTerminalsAnswer> lidos = it->pedido->answer();
    if (!lidos) return;
    OrdemBiometrica ordem = std::move(*it);
    ordensBiometricas_.erase(it);
    if (!lidos->error.isEmpty()) {
        log_.error(
            lcMachine(),
            QStringLiteral("Porta de comandos: terminais biométricos não lidos: ") + lidos->error);
        return;
    }
    for (const int n : somenteOs(lidos->terminals, ordem.somente)) ordem.acao(n);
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
        if (pedirListaDeTemplates(*v, TemplateListKind::ToSend)) return true;
        postarJob(*v, ESTADO_INCLUIR_DIGITAL, dm_.MontaListaTemplates(IdVexa, v->TipoBio));
        return true;
    } catch (const std::exception& e) {
        status(QStringLiteral("Terminal %1 Erro: ").arg(IdVexa) + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool MachineDriver::pedirListaDeTemplates(TVexa& v, TemplateListKind tipo) {
    std::unique_ptr<PendingTemplateList> pedido = dm_.askTemplateList(
        tipo, v.Numero, v.TipoBio, [this, numero = v.Numero] { listaDeTemplatesChegou(numero); });
    if (!pedido) return false;
    if (const std::optional<TemplateListAnswer> pronta = pedido->answer()) {
        comecarJobDeTemplates(v, tipo, *pronta);
        return true;
    }
    listasDeTemplates_[v.Numero] = {.vexa = &v, .tipo = tipo, .pedido = std::move(pedido)};
    return true;
}

void MachineDriver::listaDeTemplatesChegou(int numero) {
    const auto it = listasDeTemplates_.find(numero);
    if (it == listasDeTemplates_.end()) return;
    const std::optional<TemplateListAnswer> lista = it->second.pedido->answer();
    if (!lista) return;
    const TemplateListKind tipo = it->second.tipo;
    const TVexa* pedinte = it->second.vexa;
    listasDeTemplates_.erase(it);
    // A terminal of a roster that is gone (communication stopped meanwhile) gets nothing.
    TVexa* v = roster_.getVexaPorID(numero);
    if (!v || v != pedinte) return;
    comecarJobDeTemplates(*v, tipo, *lista);
}

void MachineDriver::comecarJobDeTemplates(TVexa& v, TemplateListKind tipo,
                                          const TemplateListAnswer& lista) {
    const auto status = [this](const QString& t) {
        if (hooks_.sendStatus) hooks_.sendStatus(t);
    };
    if (!lista.error.isEmpty()) {
        if (tipo == TemplateListKind::ToSend)
            status(QStringLiteral("Terminal %1 Erro: ").arg(v.Numero) + lista.error);
        else
            log_.error(lcMachine(), QStringLiteral("Porta de comandos: terminal %1: %2")
                                        .arg(v.Numero)
                                        .arg(lista.error));
        return;
    }
    if (tipo == TemplateListKind::Inactive && lista.templates.isEmpty()) {
        status(QStringLiteral("Terminal %1Nenhuma digital inativa encontrada.").arg(v.Numero));
        return;
    }
    postarJob(v,
              tipo == TemplateListKind::ToSend ? ESTADO_INCLUIR_DIGITAL
                                               : ESTADO_SOLICITAR_EXCLUSAO_DIGITAL,
              lista.templates);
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
    if (pedirListaDeTemplates(*v, TemplateListKind::Inactive)) return true;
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
