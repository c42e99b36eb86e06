#pragma once

#include <QString>

namespace zelvar {

class EventLog;

// The server's one log path, installed once at start. Every Qt message, whatever its
// category, becomes a line of `log` with its level; warnings and worse also become an
// entry of the error log file (GravaLogErroDisco) once `log` writes it
// (EventLog::setArquivoDeErros). Messages from other threads are written to the error log
// file at once and queued to the event log's thread. A message raised while one is being
// written (by a device the event log echoes to, say) goes to stderr instead of coming back.
void installLogHandler(EventLog& log);
// Puts back the handler that was there before.
void removeLogHandler();
// Writes the lines other threads queued that the event loop has not delivered yet. Call
// from the event log's thread, before the process ends.
void deliverQueuedLogLines();

// The event log text of one message. The operator's categories (zelvar.machine,
// zelvar.data and the default one) keep their texts as they are; the others say where
// they come from: "link: ...", "trace: ...", "qt.network.ssl: ...".
QString logLineText(const char* category, const QString& message);

}  // namespace zelvar
