#pragma once

#include <QString>

#include <utility>

namespace zelvar {

// One entry of a terminal's offline access list: a card number in decimal digits,
// without leading zeros as the database hands it over.
class TUsuarioLista {
  public:
    TUsuarioLista() = default;
    explicit TUsuarioLista(QString usuario) : Usuario(std::move(usuario)) {}

    QString Usuario;
};

}  // namespace zelvar
