#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

namespace zelvar {

// Says when a bound bites without letting a flood of hostile connections write a line
// each: the first bite of a kind is logged, later ones are counted, and the next line of
// that kind comes at the earliest one quiet period after the last, carrying the count.
// Kinds must come from a small fixed set (never from what a peer chose).
class BoundLog {
  public:
    static constexpr qint64 kQuietMs = 10 * 60 * 1000;

    // How many bites this line reports (this one and those held back since the last
    // line), or 0 when this bite is only counted.
    int bite(const QString& kind, qint64 nowMs);
    void clear() { kinds_.clear(); }

  private:
    struct Kind {
        qint64 loggedAtMs = 0;
        int heldBack = 0;
    };
    QHash<QString, Kind> kinds_;
};

// " (N vezes desde o último aviso)" for a line that reports more than one bite.
QString boundCountText(int bites);

}  // namespace zelvar
