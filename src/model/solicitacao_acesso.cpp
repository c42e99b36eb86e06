/*
 * Resets the per-request fields by copying them from a newly built object, so the defaults live
 * only in the class. A new per-request field must be added to this list to be reset.
 */
#include "model/solicitacao_acesso.h"

namespace zelvar {

void TSolicitacaoAcesso::zeraDadosAcesso() {
    const TSolicitacaoAcesso fresh;
    Cracha = fresh.Cracha;
    CodPedestre = fresh.CodPedestre;
    CodEmpresa = fresh.CodEmpresa;
    Local_Visita = fresh.Local_Visita;
    Tabela = fresh.Tabela;
    Canal_Leitor = fresh.Canal_Leitor;
    CodVeiculo = fresh.CodVeiculo;
    Tipo_Pedestre = fresh.Tipo_Pedestre;
    Sentido = fresh.Sentido;
    SentidoF9F10 = fresh.SentidoF9F10;
    LiberadoMestre = fresh.LiberadoMestre;
    AcessoUrna = fresh.AcessoUrna;
    SolicitacaoSoftware = fresh.SolicitacaoSoftware;
}

}  // namespace zelvar
