#pragma once

#include <QStringList>

namespace zelvar {

// Progress of reading back the list of users a terminal's fingerprint module holds.
class TManutencaoTemplate {
  public:
    int NumeroPacote = 0;
    int NumeroUltimoPacote = 0;
    int TamanhoPacoteRecebido = 0;
    int Tentativas = 0;
    // Card numbers found in the terminal's list, kept sorted and without repeats.
    QStringList Cartoes;

    // Adds a card in sorted position; a card already listed is not added twice.
    void AdicionarCartao(const QString& cartao);
    bool ContemCartao(const QString& cartao) const;
};

}  // namespace zelvar
