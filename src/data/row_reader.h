#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelvar {

// Reads the columns of one database row the way the main application's settings screens
// write them, and keeps one text per value it could not use (naming the row and the
// column, and what was used instead). Used by the builders of the typed records only.
class RowReader {
  public:
    // `owner` names the row in the problem texts, e.g. "Terminal 4".
    RowReader(const QSqlRecord& record, QString owner);

    void setOwner(QString owner) { owner_ = std::move(owner); }
    bool has(const char* column) const;

    // Text; empty for null; trailing blanks (CHAR padding) removed, leading ones kept.
    QString text(const char* column);
    // "S" is yes; anything else, null and blank included, is no.
    bool yes(const char* column);
    // A whole number within [low, high]. Null or blank gives `fallback` silently; a
    // value that is not a number or out of range gives `fallback` and a problem.
    int number(const char* column, int fallback, int low, int high);
    // Any whole number an int holds; null, blank or unreadable gives `fallback`.
    int number(const char* column, int fallback = 0);
    // The same, with no value at all (nullopt) instead of a fallback.
    std::optional<int> optionalNumber(const char* column, int low, int high);
    // A byte of the terminal configuration: out-of-range values are clamped to 0..255
    // (and reported), null is 0.
    quint8 byte(const char* column);

    const QStringList& problems() const { return problems_; }

  private:
    // The raw value, reporting a column missing from the row.
    QVariant value(const char* column);
    void report(const char* column, const QString& what);

    QSqlRecord record_;
    QString owner_;
    QStringList problems_;
};

}  // namespace zelvar
