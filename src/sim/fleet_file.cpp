/*
 * Turns text into terminal descriptions, one per line, and gathers an error for each line it
 * rejects, so one bad line does not cost the rest. Reading from disk ends in the same parser; a
 * failed open goes into the same error list, with no terminals. Duplicate numbers are caught
 * across lines, since the line parser sees a single line at a time.
 */
#include "sim/fleet_file.h"

#include <QFile>
#include <QSet>

namespace zelvar::sim {

namespace {

constexpr int kMaxTerminalNumber = 2147483647;

// An empty return means success. On an error fleetEntry may be half filled, so the caller must
// drop it.
QString parseLine(const QStringList& fields, TerminalSpec& fleetEntry) {
    if (fields.size() < 4) return QStringLiteral("expected number;model;relay mode;firmware");
    bool ok = false;
    // Parsed in 64 bits and checked before the cast to int: 2147483648 is refused here, not
    // narrowed.
    const qint64 numero = fields[0].trimmed().toLongLong(&ok);
    if (!ok || numero < 0 || numero > kMaxTerminalNumber)
        return QStringLiteral("bad terminal number \"%1\"").arg(fields[0].trimmed());
    fleetEntry.numero = int(numero);
    fleetEntry.model = fields[1].trimmed();
    const auto setup = parseRelaySetup(fields[2]);
    if (!setup) return QStringLiteral("unknown relay mode \"%1\"").arg(fields[2].trimmed());
    fleetEntry.setup = *setup;
    const auto line = parseProductLine(fields[3]);
    if (!line) return QStringLiteral("unknown firmware line \"%1\"").arg(fields[3].trimmed());
    fleetEntry.line = *line;
    for (int i = 4; i < fields.size(); ++i) {
        const QString f = fields[i].trimmed();
        if (f.isEmpty()) continue;
        if (f.startsWith(QLatin1String("firmware="))) {
            const auto family = parseFirmwareFamily(f.mid(9));
            if (!family) return QStringLiteral("unknown firmware family \"%1\"").arg(f.mid(9));
            // Compared with the line set from field 3 above, so the fixed fields have to be read
            // first.
            if (lineOf(*family) != fleetEntry.line)
                return QStringLiteral("firmware %1 is not of the %2 line")
                    .arg(toString(*family), toString(fleetEntry.line));
            fleetEntry.family = family;
            continue;
        }
        if (!f.startsWith(QLatin1String("pass=")))
            return QStringLiteral("unknown field \"%1\"").arg(f);
        const int ms = f.mid(5).toInt(&ok);
        // -1 is let through, the value genericFleet uses by default; -2 is refused.
        if (!ok || ms < -1) return QStringLiteral("bad pass delay \"%1\"").arg(f);
        fleetEntry.passDelayMs = ms;
    }
    return {};
}

}  // namespace

FleetParse parseFleet(const QString& text) {
    FleetParse out;
    QSet<int> seen;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        TerminalSpec fleetEntry;
        QString error = parseLine(line.split(u';'), fleetEntry);
        if (error.isEmpty() && seen.contains(fleetEntry.numero))
            error = QStringLiteral("terminal %1 listed twice").arg(fleetEntry.numero);
        if (!error.isEmpty()) {
            out.errors.append(QStringLiteral("line %1: %2").arg(i + 1).arg(error));
            continue;
        }
        // Only an accepted line claims its number: after a rejected line for terminal 7, a later
        // valid one is still taken.
        seen.insert(fleetEntry.numero);
        out.terminals.append(fleetEntry);
    }
    return out;
}

FleetParse readFleetFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FleetParse out;
        out.errors.append(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return out;
    }
    return parseFleet(QString::fromUtf8(file.readAll()));
}

// A count of zero or less gives an empty list; count 3 from first 10 gives 10, 11 and 12.
QList<TerminalSpec> genericFleet(int count, int first, int passDelayMs) {
    QList<TerminalSpec> out;
    for (int i = 0; i < count; ++i) {
        TerminalSpec fleetEntry;
        fleetEntry.numero = first + i;
        fleetEntry.passDelayMs = passDelayMs;
        out.append(fleetEntry);
    }
    return out;
}

}  // namespace zelvar::sim
