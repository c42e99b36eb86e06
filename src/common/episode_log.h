#pragma once

#include <QString>
#include <QtGlobal>

#include "common/log_line.h"

namespace zelvar {

// A failure that may repeat for a while (a reader that keeps failing, a device that is
// unplugged or too hot) goes to the log once per episode, never once per try: the first
// occurrence is logged at once, the repeats are only counted, and the end of the episode
// is one line that says how many times it happened and for how long. An episode that
// lasts is recalled at most once every `kLembreteSegundos`. Time comes from the process
// clock (clock()), so tests drive it by hand.
class EpisodeLog {
  public:
    explicit EpisodeLog(LogSink log = {}) : log_(std::move(log)) {}
    void setLog(LogSink log) { log_ = std::move(log); }

    // One occurrence of `texto`. It opens an episode when none is open; another text
    // while one is open closes that one first (with its count) and opens its own.
    void occurred(const QString& texto, QtMsgType nivel = QtCriticalMsg);
    // The condition is over: one line, `fim` followed by the count and the time the
    // episode lasted; nothing when no episode is open.
    void ended(const QString& fim);

    bool open() const { return !texto_.isEmpty(); }
    const QString& text() const { return texto_; }
    // Occurrences in the open episode (the first included); 0 when none is open.
    int count() const { return vezes_; }
    // Seconds since the open episode began.
    double seconds() const;

    static constexpr double kLembreteSegundos = 600;

    // "3 vezes em 12 s", "412 vezes em 13 min 2 s", "1 vez em 0 s".
    static QString contagem(int vezes, double segundos);

  private:
    LogSink log_;
    QString texto_;
    QtMsgType nivel_ = QtCriticalMsg;
    int vezes_ = 0;
    qint64 desdeMs_ = 0;
    qint64 lembradoMs_ = 0;
};

}  // namespace zelvar
