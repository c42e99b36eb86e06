/*
 * Turns one table row into what the operator reads, and picks a terminal's lines out of the log.
 * RowMarks::of settles the flags first; RowTexts::of and detailFields both start from them, so the
 * grid and the closer look agree on what counts as refused. The wording of states and firmware
 * comes from stateLabel and firmwareText. Results depend on the arguments alone.
 */
#include "ui/row_texts.h"

#include <QRegularExpression>

#include "ui/terminal_texts.h"

namespace zelvar {

RowMarks RowMarks::of(const TerminalTable::Row& row, bool communicating) {
    RowMarks m;
    m.stopped = !communicating;
    // An online value not yet known counts as offline. Stopped and offline are never both set.
    m.offline = communicating && !row.online.value_or(false);
    // Unlike offline and fingerprint, this does not depend on communication, so a refusal stays
    // marked after a stop.
    m.refused = row.ultimaRecusada();
    m.fingerprint = communicating && (row.emManutencao || isFingerprintState(row.estado));
    return m;
}

RowTexts RowTexts::of(const TerminalTable::Row& r, bool communicating) {
    RowTexts t;
    t.marks = RowMarks::of(r, communicating);
    t.online = r.online.value_or(false);
    t.onlineText = t.online ? QStringLiteral("On-line") : QStringLiteral("Off-line");
    t.firmware = firmwareText(r.versao);
    t.firmwareWhole = r.versao;
    t.state = communicating ? stateLabel(r.estado) : QStringLiteral("Parado");
    // Up to three lines, from the general to the exact. A stopped row in ESTADO_POLLING gives
    // "Comunicação parada" and, below it, the raw state name.
    QStringList partes;
    if (t.marks.stopped) partes << QStringLiteral("Comunicação parada");
    if (t.marks.fingerprint && r.emManutencao)
        partes << QStringLiteral("Manutenção de digitais em andamento");
    if (!r.estado.isEmpty()) partes << r.estado;
    t.stateWhole = partes.join(u'\n');
    t.lastEvent = r.ultimoEvento;
    // The event text is filled in last, so a percent sign followed by a digit inside it is not
    // taken for a placeholder.
    t.lastEventWhole = t.marks.refused ? QStringLiteral("Recusado (código %1)\n%2")
                                             .arg(r.ultimoResultado.value_or(0))
                                             .arg(r.ultimoEvento)
                                       : r.ultimoEvento;
    return t;
}

QList<QPair<QString, QString>> detailFields(const TerminalTable::Row& row, bool communicating) {
    const RowMarks marks = RowMarks::of(row, communicating);
    QList<QPair<QString, QString>> campos;
    const auto add = [&](const QString& label, const QString& value) {
        campos.append({label, value.isEmpty() ? QStringLiteral("-") : value});
    };
    add(QStringLiteral("Modelo:"), row.modeloTerminal);
    add(QStringLiteral("Localização:"), row.localizacao);
    add(QStringLiteral("Firmware:"), firmwareText(row.versao));
    QString estado = communicating ? stateLabel(row.estado) : QStringLiteral("Parado");
    // The raw name follows the label, as in "Aguardando leitura (ESTADO_POLLING)".
    if (!row.estado.isEmpty()) estado += QStringLiteral(" (%1)").arg(row.estado);
    if (row.emManutencao) estado += QStringLiteral(", manutenção de digitais");
    add(QStringLiteral("Estado:"), estado);
    QString online =
        row.online.value_or(false) ? QStringLiteral("On-line") : QStringLiteral("Off-line");
    if (row.mudancaOnline.isValid())
        online += QStringLiteral(" desde ") +
                  row.mudancaOnline.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    add(QStringLiteral("Conexão:"), online);
    add(QStringLiteral("Conexões feitas:"), QString::number(row.conexoes));
    add(QStringLiteral("Conexões perdidas:"), QString::number(row.quedas));
    add(QStringLiteral("Decisões:"),
        QStringLiteral("%1 (%2 recusadas)").arg(row.decisoes).arg(row.recusas));
    QString ultimo = row.ultimoEvento;
    if (marks.refused)
        ultimo += QStringLiteral("  [recusado, código %1]").arg(row.ultimoResultado.value_or(0));
    add(QStringLiteral("Último evento:"), ultimo);
    return campos;
}

QStringList terminalLogLines(int numero, const QStringList& log, int max) {
    // The lookahead refuses one more digit but lets a colon, a space or the end of the line follow
    // the number.
    const QRegularExpression about(
        QStringLiteral(R"(\b(Vexa|terminal|equipamento)\s+%1(?!\d))").arg(numero),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    // Walks back from the newest line and stops at `max` matches; prepending restores the log's
    // order. A `max` of zero or less gives an empty list.
    for (auto it = log.crbegin(); it != log.crend() && found.size() < max; ++it)
        if (about.match(*it).hasMatch()) found.prepend(*it);
    return found;
}

}  // namespace zelvar
