#include "service/console_json.h"

#include "ui/site_summary.h"

namespace zelvar {

namespace {

// The lines of a terminal's details, as many as the window's details show.
constexpr int kDetailLines = 30;

}  // namespace

QJsonObject consoleRowJson(const TerminalTable::Row& r, const RowTexts& t) {
    QJsonArray marks;
    if (t.marks.stopped) marks.append(QStringLiteral("stopped"));
    if (t.marks.offline) marks.append(QStringLiteral("offline"));
    if (t.marks.fingerprint) marks.append(QStringLiteral("fingerprint"));
    if (t.marks.refused) marks.append(QStringLiteral("refused"));
    return QJsonObject{{QStringLiteral("number"), r.codTerminal},
                       {QStringLiteral("online"), t.online},
                       {QStringLiteral("onlineText"), t.onlineText},
                       {QStringLiteral("model"), r.modeloTerminal},
                       {QStringLiteral("description"), r.descricao},
                       {QStringLiteral("place"), r.localizacao},
                       {QStringLiteral("firmware"), t.firmware},
                       {QStringLiteral("firmwareWhole"), t.firmwareWhole},
                       {QStringLiteral("state"), t.state},
                       {QStringLiteral("stateWhole"), t.stateWhole},
                       {QStringLiteral("lastEvent"), t.lastEvent},
                       {QStringLiteral("lastEventWhole"), t.lastEventWhole},
                       {QStringLiteral("marks"), marks}};
}

QJsonObject consoleSummaryJson(const SiteSummary& s, bool communicating) {
    const SiteSummary::Counts& c = s.counts();
    const DatabaseStatus& db = s.database();
    return QJsonObject{{QStringLiteral("terminals"), s.terminalsText()},
                       {QStringLiteral("terminalsAlert"),
                        communicating && !(c.inOperation > 0 && c.online == c.inOperation)},
                       {QStringLiteral("today"), s.todayText()},
                       {QStringLiteral("database"), s.databaseText()},
                       {QStringLiteral("databaseAlert"), !db.available || db.decisionsFailing},
                       {QStringLiteral("lastError"), s.lastErrorText()},
                       {QStringLiteral("lastErrorLine"), s.lastError()}};
}

QJsonObject consoleDetailJson(const TerminalTable::Row& row, bool communicating,
                              const QStringList& log) {
    QJsonArray fields;
    for (const auto& [label, value] : detailFields(row, communicating))
        fields.append(QJsonArray{label, value});
    const QStringList lines = terminalLogLines(row.codTerminal, log, kDetailLines);
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("detail")},
                       {QStringLiteral("number"), row.codTerminal},
                       {QStringLiteral("title"),
                        QStringLiteral("Terminal %1 - %2").arg(row.codTerminal).arg(row.descricao)},
                       {QStringLiteral("fields"), fields},
                       {QStringLiteral("lines"), QJsonArray::fromStringList(lines)}};
}

}  // namespace zelvar
