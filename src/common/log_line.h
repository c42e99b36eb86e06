#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <concepts>
#include <functional>

namespace zelvar {

// How every log line of the server reads, on the screen (event log, headless output,
// "Salvar") and in the error log file:
//   [03/03/2026 - 07:05:09] INFO - Vexa 5: Conectado
//   [03/03/2026 - 07:05:09.042] ERRO - Não foi possível ler os terminais
// The level words are Portuguese, like the operator's texts: DEPURAÇÃO (traces), INFO,
// AVISO, ERRO (Qt's critical) and FATAL.
QString levelName(QtMsgType level);
// True for the levels that also go to the error log file: warnings and worse.
bool isWarningOrWorse(QtMsgType level);

enum class StampPrecision { Seconds, Milliseconds };
QString logLine(const QDateTime& when, QtMsgType level, const QString& text,
                StampPrecision precision = StampPrecision::Seconds);

// A library's own text (Firebird's, Qt's, libfprint's, an exception's), set apart from
// ours: "Firebird: I/O error during "open" operation; Error while trying to open file".
// Its lines are joined with "; "; empty when the text is.
QString libraryText(QStringView library, const QString& text);
// Our text followed by a detail in parentheses: "Não foi possível se conectar ao banco de
// dados. (Firebird: I/O error ...)". Our text alone when the detail is empty.
QString withDetail(const QString& ours, const QString& detail);

// Where a component sends its log lines. A plain sink (a function of the text) gets every
// line; a sink that takes the level too is told which lines are warnings and errors, so
// they are labelled and reach the error log file.
class LogSink {
  public:
    using Leveled = std::function<void(QtMsgType, const QString&)>;

    LogSink() = default;
    LogSink(std::nullptr_t) {}
    template <typename F>
    requires std::invocable<F&, QtMsgType, const QString&> LogSink(F f) : sink_(std::move(f)) {}
    template <typename F>
    requires(std::invocable<F&, const QString&> && !std::invocable<F&, QtMsgType, const QString&>)
        LogSink(F f)
        : sink_([plain = std::function<void(const QString&)>(std::move(f))](QtMsgType,
                                                                            const QString& text) {
              if (plain) plain(text);
          }) {}

    explicit operator bool() const { return static_cast<bool>(sink_); }
    void operator()(const QString& text) const { write(QtInfoMsg, text); }
    void info(const QString& text) const { write(QtInfoMsg, text); }
    void warning(const QString& text) const { write(QtWarningMsg, text); }
    void error(const QString& text) const { write(QtCriticalMsg, text); }
    void write(QtMsgType level, const QString& text) const {
        if (sink_) sink_(level, text);
    }

  private:
    Leveled sink_;
};

}  // namespace zelvar
