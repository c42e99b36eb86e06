#include "service/console_json.h"

#include <QJsonDocument>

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

ConsoleSummary ConsoleSummary::of(const SiteSummary& s, bool communicating) {
    const SiteSummary::Counts& c = s.counts();
    const DatabaseStatus& db = s.database();
    ConsoleSummary out;
    out.terminals = s.terminalsText();
    out.terminalsAlert = communicating && !(c.inOperation > 0 && c.online == c.inOperation);
    out.today = s.todayText();
    out.database = s.databaseText();
    out.databaseAlert = !db.available || db.decisionsFailing;
    out.lastError = s.lastErrorText();
    out.lastErrorLine = s.lastError();
    return out;
}

QJsonObject consoleSummaryJson(const ConsoleSummary& s) {
    return QJsonObject{{QStringLiteral("terminals"), s.terminals},
                       {QStringLiteral("terminalsAlert"), s.terminalsAlert},
                       {QStringLiteral("today"), s.today},
                       {QStringLiteral("database"), s.database},
                       {QStringLiteral("databaseAlert"), s.databaseAlert},
                       {QStringLiteral("lastError"), s.lastError},
                       {QStringLiteral("lastErrorLine"), s.lastErrorLine}};
}

QByteArray consoleUpdateJson(const ConsoleUpdate& u) {
    QJsonObject o{{QStringLiteral("type"),
                   u.snapshot ? QStringLiteral("snapshot") : QStringLiteral("change")}};
    if (u.snapshot) {
        o.insert(QStringLiteral("columns"), QJsonArray::fromStringList(u.columns));
        o.insert(QStringLiteral("user"), u.viewer.user);
        o.insert(QStringLiteral("mayControl"), u.viewer.mayControl);
    }
    if (u.snapshot || !u.rows.isEmpty()) {
        QJsonArray rows;
        for (const ConsoleRow& r : u.rows) rows.append(consoleRowJson(r.row, r.texts));
        o.insert(QStringLiteral("rows"), rows);
        if (u.allRows && !u.snapshot) o.insert(QStringLiteral("allRows"), true);
    }
    if (u.summary) o.insert(QStringLiteral("summary"), consoleSummaryJson(*u.summary));
    if (u.communicating) o.insert(QStringLiteral("communicating"), *u.communicating);
    if (u.snapshot || !u.log.isEmpty())
        o.insert(QStringLiteral("log"), QJsonArray::fromStringList(u.log));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray consoleDetailJson(const TerminalTable::Row& row, bool communicating,
                             const QStringList& log) {
    QJsonArray fields;
    for (const auto& [label, value] : detailFields(row, communicating))
        fields.append(QJsonArray{label, value});
    const QStringList lines = terminalLogLines(row.codTerminal, log, kDetailLines);
    const QJsonObject o{
        {QStringLiteral("type"), QStringLiteral("detail")},
        {QStringLiteral("number"), row.codTerminal},
        {QStringLiteral("title"),
         QStringLiteral("Terminal %1 - %2").arg(row.codTerminal).arg(row.descricao)},
        {QStringLiteral("fields"), fields},
        {QStringLiteral("lines"), QJsonArray::fromStringList(lines)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace zelvar
