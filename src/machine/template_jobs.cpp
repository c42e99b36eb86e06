// The fingerprint-template orders of the main application (commands 9, 11, 12, 13): each
// prepares a maintenance job on one terminal; the terminal's steps run it.

#include <algorithm>
#include <exception>

#include "common/event_log.h"
#include "common/text_helpers.h"
#include "data/access_database.h"
#include "machine/driver.h"
#include "machine/state_door.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

// A job that starts with the list prepared: the first record becomes current.
void iniciarJob(TVexa& v, Estado job) {
    v.IndexListTemplates = 0;
    v.LengthListTemplates = int(v.ListaTemplates.size());
    v.Templ = {};
    v.getNextTemplate();
    v.EstadoAtualMgrBio = job;
    v.EstadoManutencao =
        v.ListaTemplates.isEmpty() && v.Templ.Cartao.isEmpty() ? ESTADO_MANUTENCAO_TEMPLATES : job;
    v.ManTemplates = true;
    v.IncluindoListaBio = false;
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
        log_.error(QStringLiteral("Porta de comandos: terminais biométricos não lidos: ") +
                   lidos->error);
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
        v->IncluindoListaBio = true;
        status(QStringLiteral("Montando lista de Digitais no Terminal %1").arg(IdVexa));
        if (pedirListaDeTemplates(*v, TemplateListKind::ToSend)) return true;
        v->ListaTemplates = dm_.MontaListaTemplates(IdVexa, v->TipoBio);
        iniciarJob(*v, ESTADO_INCLUIR_DIGITAL);
        return true;
    } catch (const std::exception& e) {
        v->ListaTemplates.clear();
        v->IncluindoListaBio = false;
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
        v.ListaTemplates.clear();
        v.IncluindoListaBio = false;
        if (tipo == TemplateListKind::ToSend)
            status(QStringLiteral("Terminal %1 Erro: ").arg(v.Numero) + lista.error);
        else
            log_.error(QStringLiteral("Porta de comandos: terminal %1: %2")
                           .arg(v.Numero)
                           .arg(lista.error));
        return;
    }
    if (tipo == TemplateListKind::Inactive && lista.templates.isEmpty()) {
        v.IncluindoListaBio = false;
        status(QStringLiteral("Terminal %1Nenhuma digital inativa encontrada.").arg(v.Numero));
        return;
    }
    v.ListaTemplates = lista.templates;
    iniciarJob(v, tipo == TemplateListKind::ToSend ? ESTADO_INCLUIR_DIGITAL
                                                   : ESTADO_SOLICITAR_EXCLUSAO_DIGITAL);
}

bool MachineDriver::ExcluirUmaDigital(const QString& Cracha, int IdVexa) {
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return false;
    v->IncluindoListaBio = true;
    TTemplate t;
    t.Cartao = Formata(Cracha, 16).right(16);
    v->ListaTemplates = {t};
    if (hooks_.sendStatus)
        hooks_.sendStatus(
            QStringLiteral("Terminal %1 excluindo digital do crachá %2").arg(IdVexa).arg(t.Cartao));
    iniciarJob(*v, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL);
    return true;
}

bool MachineDriver::ExcluirDigitalInativos(int IdVexa) {
    TVexa* v = nullptr;
    if (!PodeComunicar(IdVexa, v)) return false;
    v->IncluindoListaBio = true;
    if (pedirListaDeTemplates(*v, TemplateListKind::Inactive)) return true;
    QList<TTemplate> lista;
    try {
        lista = dm_.PedestresInativos();
    } catch (...) {
        v->IncluindoListaBio = false;
        throw;  // the command logs it
    }
    if (lista.isEmpty()) {
        v->IncluindoListaBio = false;
        if (hooks_.sendStatus)
            hooks_.sendStatus(
                QStringLiteral("Terminal %1Nenhuma digital inativa encontrada.").arg(IdVexa));
        return false;
    }
    v->ListaTemplates = lista;
    iniciarJob(*v, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL);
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
    v->ManutencaoTemplate.NumeroPacote = 0;
    v->ManutencaoTemplate.NumeroUltimoPacote = 0;
    v->ManutencaoTemplate.Tentativas = 0;
    v->ManutencaoTemplate.Cartoes.clear();
    v->ListaTemplates.clear();
    v->Templ = {};
    v->IndexListTemplates = 0;
    v->LengthListTemplates = 0;
    if (hooks_.sendStatus)
        hooks_.sendStatus(
            QStringLiteral("Terminal %1 inciando recebimento de digitais.").arg(IdVexa));
    v->EstadoManutencao = ESTADO_REQUISICAO_LISTA_DIGITAL;
    v->EstadoAtualMgrBio = ESTADO_REQUISICAO_LISTA_DIGITAL;
    v->ManTemplates = true;
    requestVisit(*v);
    return true;
}

}  // namespace zelvar
