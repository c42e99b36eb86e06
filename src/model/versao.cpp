/*
 * Builds the one-line firmware description.
 */
#include "model/versao.h"

namespace zelvar {

QString TVersao::getVersaoDescricao() const {
    return QStringLiteral("Versao Vexa : %1.%2.%3 Versão Bio : %4 - Modelo : %5")
        .arg(VersaoFirmwareSuperior)
        .arg(VersaoFirmwareInferior)
        .arg(VersaoFirmwareSufixo)
        .arg(VersaoPlacaMDB, ModeloPlacaMdb);
}

}  // namespace zelvar
