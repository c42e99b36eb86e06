#pragma once

#include <QTextStream>

namespace zelvar {

// The command-line tools' standard output and error as text streams, one of each for the
// whole process (each buffers: Qt::endl or flush() hands the text over).
QTextStream& consoleOut();
QTextStream& consoleErr();

}  // namespace zelvar
