#pragma once

// A database slow to take an online passage, as a loaded database server or a slow disk
// is: a trigger on HISTORICO spends about the given time on every row of origin "T", so
// the commit of a passage's group is still running a while after the passage.

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <algorithm>

namespace zelvar::test {

// Calibrates the trigger's loop on this machine and creates it. False, with the reason in
// `erro`, when the database refused.
inline bool tornarHistoricoLento(QSqlDatabase db, int milissegundos, QString* erro) {
    constexpr qint64 kVoltasAmostra = 2'000'000;
    QSqlQuery q(db);
    QElapsedTimer t;
    t.start();
    if (!q.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE VARIABLE I INTEGER = 0; BEGIN "
                               "WHILE (I < %1) DO I = I + 1; END")
                    .arg(kVoltasAmostra))) {
        if (erro) *erro = q.lastError().text();
        return false;
    }
    const qint64 ns = std::max<qint64>(t.nsecsElapsed(), 1);
    const qint64 voltas = std::clamp<qint64>(
        kVoltasAmostra * qint64(milissegundos) * 1'000'000 / ns, 1000, 2'000'000'000);
    if (!q.exec(
            QStringLiteral("CREATE TRIGGER TESTE_HISTORICO_LENTO FOR HISTORICO ACTIVE AFTER INSERT "
                           "POSITION 99 AS DECLARE VARIABLE I INTEGER = 0; BEGIN "
                           "IF (NEW.ORIGEM = 'T') THEN WHILE (I < %1) DO I = I + 1; END")
                .arg(voltas))) {
        if (erro) *erro = q.lastError().text();
        return false;
    }
    return true;
}

}  // namespace zelvar::test
