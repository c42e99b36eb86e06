/*
 * Reads terminals from the database and writes them as semicolon-separated text. readFleet cleans
 * the model and settles the firmware line while it fills the list; formatFleet only joins the
 * fields, so it relies on texts already free of separators.
 */
#include "dbadmin/fleet_export.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "dbadmin/admin_connection.h"

namespace zelvar {
namespace {

// A terminal without a firmware line recorded runs the one its model suggests.
QString firmwareLine(const QString& recorded, const QString& model) {
    // Case is ignored and the fixed spelling returned. Any other text, not just an empty one,
    // falls back to the model: "Orbita Bio" gives Vexa Bio.
    const QString line = recorded.trimmed();
    if (line.compare("Vexa Net", Qt::CaseInsensitive) == 0) return "Vexa Net";
    if (line.compare("Vexa Bio", Qt::CaseInsensitive) == 0) return "Vexa Bio";
    if (line.compare("Vexa Acesso", Qt::CaseInsensitive) == 0) return "Vexa Acesso";
    return model.toUpper().contains("BIO") ? "Vexa Bio" : "Vexa Acesso";
}

// Keeps the line format intact whatever the model text holds.
QString fieldText(QString text) {
    // "Orbita;2" becomes "Orbita,2", so the line still splits into four fields.
    text.replace(';', ',');
    text.replace('\n', ' ');
    text.replace('\r', ' ');
    return text.trimmed();
}

}  // namespace

AdminResult readFleet(const QString& path, QList<FleetTerminal>& out) {
    // Cleared before anything can fail, so a failed call leaves no terminals from an earlier one.
    out.clear();
    AdminConnection conn(path);
    if (!conn.isOpen()) return AdminResult::failure(conn.error());
    QSqlQuery q(conn.database());
    // A null firmware line reads as empty, which firmwareLine then settles from the model.
    if (!q.exec("SELECT CODTERMINAL, MODELOTERMINAL, COALESCE(ACIONAMENTOLEITOR1, 0), "
                "COALESCE(LINHA_FIRMWARE, '') FROM TERMINAIS "
                "WHERE MODELOTERMINAL STARTING WITH 'Orbita' AND EMOPERACAO = 'S' "
                "ORDER BY CODTERMINAL"))
        return AdminResult::failure("não foi possível ler os terminais: " + q.lastError().text());
    while (q.next()) {
        const QString model = q.value(1).toString();
        out.append({q.value(0).toInt(), fieldText(model), q.value(2).toInt(),
                    firmwareLine(q.value(3).toString(), model)});
    }
    return AdminResult::success();
}

QString formatFleet(const QList<FleetTerminal>& fleet) {
    QString text = "# Zelvar fleet: number;model;relay mode (ACIONAMENTOLEITOR1);firmware line\n";
    for (const FleetTerminal& t : fleet)
        text +=
            QString("%1;%2;%3;%4\n").arg(t.number).arg(t.model).arg(t.relayMode).arg(t.firmware);
    return text;
}

}  // namespace zelvar
