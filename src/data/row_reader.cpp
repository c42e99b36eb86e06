/*
 * Reads typed values from one database row without ever failing: a bad value is replaced by a
 * fallback and described in problems_. The getters fetch the column through value(), which reports
 * a column the query lacks and then yields a null, so it is handled like a blank. The numeric ones
 * pass that to parseNumber() and choose, by its verdict, what to return and whether to report it.
 * A blank is an ordinary case and adds no report.
 */
#include "data/row_reader.h"

#include <QVariant>
#include <limits>

namespace zelvar {

namespace {

enum class Parse { Blank, NotANumber, OutOfRange, Ok };

// Writes `out` only on Ok. Parsing in 64 bits lets 3000000000 come back as OutOfRange instead of
// overflowing an int; digits too long even for 64 bits count as NotANumber.
Parse parseNumber(const QVariant& v, int low, int high, int& out) {
    if (v.isNull()) return Parse::Blank;
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) return Parse::Blank;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    if (!ok) return Parse::NotANumber;
    if (n < low || n > high) return Parse::OutOfRange;
    out = int(n);
    return Parse::Ok;
}

}  // namespace

RowReader::RowReader(const QSqlRecord& record, QString owner)
    : record_(record), owner_(std::move(owner)) {}

bool RowReader::has(const char* column) const {
    return record_.indexOf(QLatin1String(column)) >= 0;
}

QVariant RowReader::value(const char* column) {
    const int i = record_.indexOf(QLatin1String(column));
    if (i >= 0) return record_.value(i);
    report(column, QStringLiteral("ausente da consulta; usado o valor padrão"));
    return {};
}

void RowReader::report(const char* column, const QString& what) {
    problems_.append(QStringLiteral("%1: %2 %3.").arg(owner_, QString::fromLatin1(column), what));
}

// Strips only trailing spaces, the padding of fixed-width columns: "AB  " gives "AB", while
// leading spaces stay.
QString RowReader::text(const char* column) {
    const QVariant v = value(column);
    if (v.isNull()) return {};
    QString s = v.toString();
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s;
}

// Exact apart from trailing spaces: "S " is yes; "s", " S", a null and a missing column are no.
bool RowReader::yes(const char* column) {
    return text(column) == QLatin1String("S");
}

// The fallback is returned as given, without a check against low and high, so it may lie outside
// the range on purpose.
int RowReader::number(const char* column, int fallback, int low, int high) {
    const QVariant v = value(column);
    int n = fallback;
    switch (parseNumber(v, low, high, n)) {
        case Parse::Ok:
            return n;
        case Parse::Blank:
            return fallback;
        case Parse::NotANumber:
            report(column, QStringLiteral("\"%1\" não é um número; usado %2")
                               .arg(v.toString().trimmed())
                               .arg(fallback));
            return fallback;
        case Parse::OutOfRange:
            report(column, QStringLiteral("%1 fora de %2 a %3; usado %4")
                               .arg(v.toString().trimmed())
                               .arg(low)
                               .arg(high)
                               .arg(fallback));
            return fallback;
    }
    return fallback;
}

int RowReader::number(const char* column, int fallback) {
    return number(column, fallback, std::numeric_limits<int>::min(),
                  std::numeric_limits<int>::max());
}

// Has no default to fall back on: blank, unreadable and out-of-range values all come back empty,
// and only the report tells them apart.
std::optional<int> RowReader::optionalNumber(const char* column, int low, int high) {
    const QVariant v = value(column);
    int n = 0;
    switch (parseNumber(v, low, high, n)) {
        case Parse::Ok:
            return n;
        case Parse::Blank:
            return std::nullopt;
        case Parse::NotANumber:
            report(column,
                   QStringLiteral("\"%1\" não é um número; ignorado").arg(v.toString().trimmed()));
            return std::nullopt;
        case Parse::OutOfRange:
            report(column, QStringLiteral("%1 fora de %2 a %3; ignorado")
                               .arg(v.toString().trimmed())
                               .arg(low)
                               .arg(high));
            return std::nullopt;
    }
    return std::nullopt;
}

// Unlike number(), a value out of range is moved to the nearest limit: 300 gives 255 and -5 gives
// 0, each with a report. Blank gives 0 silently, and text that is no number gives 0 with a report.
quint8 RowReader::byte(const char* column) {
    const QVariant v = value(column);
    int n = 0;
    switch (parseNumber(v, 0, 255, n)) {
        case Parse::Ok:
            return quint8(n);
        case Parse::Blank:
            return 0;
        case Parse::NotANumber:
            report(column,
                   QStringLiteral("\"%1\" não é um número; usado 0").arg(v.toString().trimmed()));
            return 0;
        case Parse::OutOfRange: {
            // A whole number that does not fit a byte: the nearest byte value.
            const qlonglong raw = v.toString().trimmed().toLongLong();
            const quint8 clamped = raw < 0 ? 0 : 255;
            report(column, QStringLiteral("%1 fora de 0 a 255; usado %2")
                               .arg(v.toString().trimmed())
                               .arg(clamped));
            return clamped;
        }
    }
    return 0;
}

}  // namespace zelvar
