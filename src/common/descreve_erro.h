#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace zelvar {

// The two texts an installation may set for refusals 37 and 58, read from its general
// settings. A look-up that is absent, or answers nothing (no row, database error), leaves
// the built-in text in place.
struct TextosBloqueio {
    struct Linhas {
        QString linha1;  // BLOQUEIO_LINHA1
        QString linha2;  // BLOQUEIO_LINHA2
    };
    std::function<std::optional<Linhas>()> bloqueioLinhas;
    // MENSAGEM_BLOQ_NAO_GRATA: two display lines of 16 characters, one after the other.
    std::function<std::optional<QString>()> mensagemNaoGrata;
};

// The refusal text of an access result code ("------------" for codes without one).
QString DescreveErro(quint16 CodErro, const TextosBloqueio* connection = nullptr);

}  // namespace zelvar
