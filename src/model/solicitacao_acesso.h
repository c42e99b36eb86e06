#pragma once

#include <QString>

namespace zelvar {

// The access request under decision for one terminal. The per-request fields go back to
// their defaults with zeraDadosAcesso() once the access is recorded; the terminal's own
// settings (operating direction, inversion) stay. Only the terminal's steps write it: what
// the main application asks of a release travels on its ticket (`TBilhete::manualRelease`)
// and is copied here by the decision of that ticket.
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
    // Direction forced by the release of the main application being carried out.
    QString SentidoF9F10;
    // "S" when released by a master.
    QString LiberadoMestre = QStringLiteral("N");
    bool AcessoUrna = false;
    bool SolicitacaoSoftware = false;

    // Kept by zeraDadosAcesso().
    QString SentidoOperacao = QStringLiteral("I");
    bool LiberaInvertido = false;
    int NumBip = 0;

    void zeraDadosAcesso();
};

}  // namespace zelvar
