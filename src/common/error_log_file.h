#pragma once

#include <QDateTime>
#include <QString>

namespace zelvar {

// The error log on disk: a text file named like the executable with ".log", in a folder
// the server is told at start (beside the executable unless configured otherwise). It
// grows without limit; every entry is an empty line, the date line and the message.

// Folder of the error log file; empty means the executable's folder.
void setPastaLogErro(const QString& folder);
// Full path of the error log file.
QString arquivoLogErro();

// "14 de dezembro de 2026 às 08:26:26": Portuguese month names whatever the locale.
QString dataHoraPorExtenso(const QDateTime& when);

// Appends one entry stamped with the process clock's time. Never throws; false when the
// file could not be written. Safe from any thread.
bool GravaLogErroDisco(const QString& msg);

}  // namespace zelvar
