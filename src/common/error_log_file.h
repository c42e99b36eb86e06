#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace zelvar {

// The error log on disk: a text file named like the executable with ".log", in a folder
// the server is told at start (beside the executable unless configured otherwise). It
// grows without limit. UTF-8, one line per entry, stamped to the millisecond and with its
// level (common/log_line.h): "[14/12/2026 - 08:26:26.123] ERRO - Falha na conexão". A
// message of several lines gives one such line each.

// Folder of the error log file; empty means the executable's folder.
void setPastaLogErro(const QString& folder);
// Full path of the error log file.
QString arquivoLogErro();

// Appends one entry stamped with the process clock's time. Never throws; false when the
// file could not be written. Safe from any thread.
bool GravaLogErroDisco(const QString& msg, QtMsgType level = QtCriticalMsg);

}  // namespace zelvar
