/*
 * Holds the site's counts, the database's state and the last error, and emits changed when they
 * are updated. refresh turns counters that run since the process started into counts of the day by
 * subtracting a base; setDatabase and noteLogLine feed the other two parts. The text methods only
 * format what is held, and tooltip joins all four texts, one per line.
 */
#include "ui/site_summary.h"

#include <QRegularExpression>

#include "data/terminal_table.h"
#include "protocol/resultado.h"

namespace zelvar {

SiteSummary::SiteSummary(QObject* parent) : QObject(parent) {}

// A code not named in the condition counts as a refusal, so a new code that releases has to be
// added there.
quint64 SiteSummary::refusals(const ServiceMetrics::Snapshot& counters) {
    quint64 n = 0;
    for (auto it = counters.decisions.cbegin(); it != counters.decisions.cend(); ++it)
        if (it.key() != RESULTADO_LIBERADO && it.key() != RESULTADO_LIBERADO_SEM_SENTIDO)
            n += it.value();
    return n;
}

void SiteSummary::refresh(const TerminalTable& table, const ServiceMetrics::Snapshot& counters,
                          const QDate& today) {
    Counts c;
    c.inOperation = int(table.rows().size());
    for (const TerminalTable::Row& r : table.rows())
        if (r.online.value_or(false)) ++c.online;
    const quint64 passages = counters.passages;
    const quint64 refused = refusals(counters);
    // The first day counts from the start of the process; each later day from its first
    // reading. Counters set back (a reset) count from zero again.
    if (!baseSet_) {
        // The bases stay at zero here, so passages counted before this first reading belong to the
        // first day. On a later day whose first reading is 120, the base becomes 120 and a reading
        // of 125 shows 5.
        baseSet_ = true;
        day_ = today;
    } else if (today != day_) {
        day_ = today;
        passagesBase_ = passages;
        refusalsBase_ = refused;
    }
    // The counts are unsigned, so subtracting a larger base would wrap to a huge number. With a
    // base of 120 and a counter set back to 3, the base drops to zero and the day shows 3.
    if (passages < passagesBase_) passagesBase_ = 0;
    if (refused < refusalsBase_) refusalsBase_ = 0;
    c.passagesToday = passages - passagesBase_;
    c.refusalsToday = refused - refusalsBase_;
    // Compared before the old counts are overwritten; the signal goes out after the store, so
    // listeners read the new values.
    const bool differs = c.inOperation != counts_.inOperation || c.online != counts_.online ||
                         c.passagesToday != counts_.passagesToday ||
                         c.refusalsToday != counts_.refusalsToday;
    counts_ = c;
    if (differs) emit changed();
}

void SiteSummary::setDatabase(const DatabaseStatus& status) {
    const bool differs = status.available != database_.available ||
                         status.decisionsFailing != database_.decisionsFailing ||
                         status.passagesWaiting != database_.passagesWaiting;
    database_ = status;
    if (differs) emit changed();
}

bool SiteSummary::isErrorLine(const QString& line) {
    // Compiled once. Unicode properties make the word boundaries treat accented letters as
    // letters, and the boundaries keep "erro" from being found inside "terror".
    static const QRegularExpression error(
        QStringLiteral(R"(\b(erros?|falha(s|ram|ou)?|não foi possível|não pôde|)"
                       R"(indisponível|perdida|exceção)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return error.match(line).hasMatch();
}

void SiteSummary::noteLogLine(const QString& line) {
    // Ordinary lines leave the last error standing. An error line signals a change even when it
    // repeats the previous one.
    if (!isErrorLine(line)) return;
    lastError_ = line;
    emit changed();
}

QString SiteSummary::terminalsText() const {
    return QStringLiteral("Terminais on-line: %1 de %2")
        .arg(counts_.online)
        .arg(counts_.inOperation);
}

QString SiteSummary::todayText() const {
    // The endings form the Portuguese plural: 1 gives "1 passagem, 1 recusa" when both are one,
    // and zero takes the plural, "0 passagens, 0 recusas".
    return QStringLiteral("Hoje: %1 passage%2, %3 recusa%4")
        .arg(counts_.passagesToday)
        .arg(counts_.passagesToday == 1 ? QStringLiteral("m") : QStringLiteral("ns"))
        .arg(counts_.refusalsToday)
        .arg(counts_.refusalsToday == 1 ? QString() : QStringLiteral("s"));
}

QString SiteSummary::databaseText() const {
    // The first condition that holds wins, so failing decisions hide the note about passages still
    // waiting.
    if (!database_.available) return QStringLiteral("Banco: indisponível");
    if (database_.decisionsFailing) return QStringLiteral("Banco: decisões sem resposta");
    if (database_.passagesWaiting)
        return QStringLiteral("Banco: conectado, gravando passagens guardadas");
    return QStringLiteral("Banco: conectado");
}

QString SiteSummary::lastErrorText() const {
    return lastError_.isEmpty() ? QStringLiteral("Nenhum erro")
                                : QStringLiteral("Último erro: ") + lastError_;
}

QString SiteSummary::tooltip() const {
    return QStringList{terminalsText(), todayText(), databaseText(), lastErrorText()}.join(u'\n');
}

}  // namespace zelvar
