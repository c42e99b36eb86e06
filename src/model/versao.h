#pragma once

#include <QString>

namespace zelvar {

// Firmware identification of a terminal, from its 16-byte firmware reply and the
// fingerprint-board requests.
class TVersao {
  public:
    int Linha = 0;
    int variacaoSuperior = 0;
    int VariacaoInferior = 0;
    int VersaoFirmwareSuperior = 0;
    int VersaoFirmwareInferior = 0;
    int VersaoFirmwareSufixo = 0;
    int Biometrico = 0;
    int TipoModuloBio = 0;
    int VersaoFirmwareSuperiorComplementar = 0;
    int VersaoFirmwareInferiorComplementar = 0;
    int TipoOperacao = 0;
    // Access models are product line 14 and later.
    bool VexaAcesso = false;
    QString VersaoPlacaMDB;
    QString ModeloPlacaMdb;

    // "Versao Vexa : 6.1.2 Versão Bio : <board version> - Modelo : <board model>".
    QString getVersaoDescricao() const;
};

}  // namespace zelvar
