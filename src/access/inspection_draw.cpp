/*
 * Leaves the result as it came, so a granted access stays granted.
 */
#include "access/inspection_draw.h"

namespace zelvar {

void NoInspectionDraw::VerificaRevista(int&, int, const QString&, int) {}

}  // namespace zelvar
