/*
 * Turns the general-settings row into plain values, from which come the signals for a drawn person
 * and the terminals that take part.
 */
#include "access/inspection_settings.h"

#include <QTime>

#include "common/text_helpers.h"
#include "data/row_reader.h"

namespace zelvar {

InspectionSettings InspectionSettings::fromRecord(const QSqlRecord& record, QStringList* problems) {
    RowReader r(record, QStringLiteral("Configurações gerais"));
    InspectionSettings s;
    s.existe = r.has("REVISTA_HAB_SAIDA");
    // Without the column every switch stays off, and `problems` is left as the caller passed it.
    if (!s.existe) return s;
    s.habEntrada = r.yes("REVISTA_HAB_ENTRADA");
    s.habSaida = r.yes("REVISTA_HAB_SAIDA");
    s.habBip = r.yes("REVISTA_HAB_BIP");
    s.vezesBip = r.number("REVISTA_VEZES_BIP", 0, 0, 100);
    s.habRele1 = r.yes("REVISTA_HAB_RELE1");
    s.habRele2 = r.yes("REVISTA_HAB_RELE2");
    // Trimmed so that "1; 2" gives "1" and "2", the form in which terminalSorteia looks a number
    // up.
    for (const QString& t : Split(r.text("REVISTA_TERMINAIS"), u';')) s.terminais << t.trimmed();
    s.crachaMestre = r.text("CRACHAMESTRE").trimmed();
    const QVariant intervalo = record.value(QStringLiteral("REVISTA_INTERVALO"));
    if (!intervalo.isNull()) {
        // A time of day read as a span: 00:10:00 is ten minutes.
        const QTime t = intervalo.toTime();
        // Ten minutes are 600000 ms, about 0.00694 of a day; an invalid time leaves 0.
        if (t.isValid()) s.intervalo = double(t.msecsSinceStartOfDay()) / 86400000.0;
    }
    if (problems) *problems = r.problems();
    return s;
}

InspectionSignals InspectionSettings::sinais() const {
    return {.bips = habBip && vezesBip > 0 ? vezesBip : 1, .rele1 = habRele1, .rele2 = habRele2};
}

bool InspectionSettings::terminalSorteia(int numero) const {
    return fLocateInArrayS(terminais, QString::number(numero)) >= 0;
}

}  // namespace zelvar
