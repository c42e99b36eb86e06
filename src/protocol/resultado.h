#pragma once

#include <QList>
#include <QString>

namespace zelvar {

// Result codes of an access decision that release the person; every other code refuses.
inline constexpr int RESULTADO_LIBERADO = 0;
inline constexpr int RESULTADO_LIBERADO_SEM_SENTIDO = 43;

// Turns an access result code into the decision and the two display lines (each at most
// 16 characters; the caller centres them). DesSentido is "ENTRADA ", "SAIDA ", "ACESSO "
// or empty. A code without a text leaves Linha1, Linha2 and LiberaAcesso as they were.
void ResultadotoString(int Resultado, const QString& NomePedestre, const QString& DesSentido,
                       const QString& CrachaRetorno, const QString& MSGINADIMPLENCIA,
                       QString& Linha1, QString& Linha2, bool& LiberaAcesso);

// The result codes that have a meaning here (a text on the display, or a release), in
// ascending order.
QList<int> ResultadosConhecidos();

}  // namespace zelvar
