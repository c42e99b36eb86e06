#pragma once

#include <QSqlDatabase>

#include "common/descreve_erro.h"

namespace zelvar {

// The installation's texts for refusals 37 and 58, read from CONFIGURACOESGERAIS when
// asked. A database error or an empty value answers nothing, keeping the built-in text.
TextosBloqueio textosBloqueioFrom(const QSqlDatabase& db);

}  // namespace zelvar
