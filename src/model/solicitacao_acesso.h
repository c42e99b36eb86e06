#pragma once

#include <QString>

namespace zelvar {

// The access request under decision for one terminal. The per-request fields go back to
// their defaults with zeraDadosAcesso() once the access is recorded; the terminal's own
// settings (operating direction, inversion) and the software-release options stay.
class TSolicitacaoAcesso {
  public:
    QString Cracha;
    int CodPedestre = 0;
    int CodEmpresa = 0;
    int Local_Visita = 0;
    int Tabela = 0;
    int Canal_Leitor = 0;
    int CodVeiculo = 0;
    QString Tipo_Pedestre = QStringLiteral("P");
    // "E" entry, "S" exit.
    QString Sentido = QStringLiteral("E");
    // Direction forced by a software release.
    QString SentidoF9F10;
    // "S" when released by a master.
    QString LiberadoMestre = QStringLiteral("N");
    bool AcessoUrna = false;
    bool SolicitacaoSoftware = false;

    // Kept by zeraDadosAcesso().
    QString SentidoOperacao = QStringLiteral("I");
    bool LiberaInvertido = false;
    bool LiberarSemCritica = false;
    int CodRefeicao = 0;
    int NumBip = 0;

    void zeraDadosAcesso();
};

}  // namespace zelvar
