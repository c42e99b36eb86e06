#pragma once

#include <QString>

namespace zelvar {

// One person's fingerprint templates as they travel between the database and a terminal.
// Templates are upper-case hexadecimal text, two characters per byte; an empty template
// read from a terminal is one its module does not hold. An empty Cartao means the
// terminal has no current template.
class TTemplate {
  public:
    QString Pessoa;
    QString Cartao;
    QString Template01;
    QString Template02;
};

}  // namespace zelvar
