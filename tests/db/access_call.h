/*
 * Lets a test put one badge read to the access procedure and get its answer back as plain fields.
 * Use runAll first to fill the database, then askAccess on the same connection; failures are
 * reported through gtest rather than returned.
 */
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <vector>

#include <gtest/gtest.h>

namespace zelvar::test {

// What SP_LIBERA_ACESSO_PEDESTRE answers, as the server reads it.
struct AccessAnswer {
    // -1 marks a field that was never filled, so a failed call cannot pass for result 0, a
    // release. A NULL column reads as 0, not -1.
    int codPedestre = -1;
    QString nome;
    int tabela = -1;
    int resultado = -1;
    QString sentido;
    int codVeiculo = -1;
    QString liberadoMestre;
};

inline QDateTime at(const char* text) {
    return QDateTime::fromString(text, Qt::ISODate);
}

// Calls the access procedure with the online step's fixed inputs (no password, "N", "N",
// reader 1).
inline AccessAnswer askAccess(QSqlDatabase db, const QString& badge, const QString& direction,
                              const QDateTime& when, int terminal) {
    QSqlQuery q(db);
    q.prepare("EXECUTE PROCEDURE SP_LIBERA_ACESSO_PEDESTRE(?, ?, ?, ?, ?, ?, ?, ?)");
    // Values bind by position, so this order must follow the procedure's parameters.
    q.addBindValue(badge);
    q.addBindValue(direction);
    q.addBindValue(when);
    q.addBindValue(terminal);
    q.addBindValue(QVariant(QMetaType::fromType<QString>()));
    q.addBindValue(QString("N"));
    q.addBindValue(QString("N"));
    q.addBindValue(2);
    AccessAnswer a;
    if (!q.exec() || !q.next()) {
        ADD_FAILURE() << "access procedure failed: " << q.lastError().text().toStdString();
        return a;
    }
    a.codPedestre = q.value("CODPEDESTRE").toInt();
    a.nome = q.value("NOMEPEDESTRE").toString();
    a.tabela = q.value("TABELA").toInt();
    a.resultado = q.value("RESULTADO").toInt();
    a.sentido = q.value("OUTSENTIDO").toString().trimmed();
    a.codVeiculo = q.value("OUT_CODVEICULO").toInt();
    a.liberadoMestre = q.value("LIBERADO_MESTRE").toString().trimmed();
    return a;
}

// Runs fixed set-up statements of a test; any failure fails the test.
inline void runAll(QSqlDatabase db, const std::vector<const char*>& statements) {
    // A failure skips the remaining statements but returns only to the caller, which goes on
    // unless it checks for it.
    for (const char* sql : statements) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql << ": " << q.lastError().text().toStdString();
    }
}

}  // namespace zelvar::test
