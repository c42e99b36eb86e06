/*
 * Gives a test a seeded database and a connected data module. SetUp writes the settings file,
 * inserts the rows, then builds the module and connects it; a fatal failure there stops the test
 * before its body. Tests change rows with sql(), which uses the test database's connection, and
 * read them with scalar(), which uses the module's, so what passes between the two must be
 * committed.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

#include "data/dm_top.h"
#include "recording_notifier.h"
#include "support/test_database.h"

namespace zelvar::test {

// A fresh embedded database with a few terminals and people, and a data module whose
// home folder points at it.
class DataModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        QFile ini(QDir(db.dir()).filePath("Portix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        // Terminals 1 and 2 are in operation with an Orbita model, 3 is out of operation and 4 is
        // another model, so a load that filters on both leaves two rows.
        sql("INSERT INTO TERMINAIS (CODTERMINAL, DESCRICAO, LOCALIZACAO, MODELOTERMINAL, "
            "EMOPERACAO, KORVEL_TATU) VALUES (1, 'Catraca', 'Portaria', 'Orbita', 'S', 'N')");
        sql("INSERT INTO TERMINAIS (CODTERMINAL, DESCRICAO, LOCALIZACAO, MODELOTERMINAL, "
            "EMOPERACAO, KORVEL_TATU) VALUES (2, 'Torniquete', 'Refeitório', 'Orbita Bio', 'S', "
            "'S')");
        sql("INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) "
            "VALUES (3, 'Orbita', 'N')");
        sql("INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) "
            "VALUES (4, 'Cancela X', 'S')");
        // Person 10 is active and marked, 11 is inactive, and 12 is active with ALTERADO 'N'. They
        // are linked to terminal 1 alone, so a refusal at terminal 2 tests the link.
        sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO, DESCRACHA_APOS_LIMITE, "
            "ALTERADO) VALUES (10, 'José da Silva', '0000000000000123', 'S', 'S', 'S')");
        sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO, ALTERADO) "
            "VALUES (11, 'Ana', '0000000000000456', 'N', 'S')");
        sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO, ALTERADO) "
            "VALUES (12, 'Rui', '0000000000000789', 'S', 'N')");
        sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (1, 10)");
        sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (1, 11)");
        sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (1, 12)");
        dm = makeModule();
        ASSERT_TRUE(dm->Conectar(&error)) << error.toStdString();
    }

    // A second call stands for a restart: the new module has the same home folder, notifier and
    // log.
    std::unique_ptr<TDMTop> makeModule() {
        return std::make_unique<TDMTop>(db.dir(), QDir(db.dir()).filePath("zelvar.ini"), &notifier,
                                        [this](const QString& line) { logLines.append(line); });
    }

    void sql(const QString& text) {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(text)) << text.toStdString() << ": "
                                  << q.lastError().text().toStdString();
    }

    QVariant scalar(const QString& text) {
        QSqlQuery q(dm->database());
        if (!q.exec(text) || !q.next()) return {};
        return q.value(0);
    }

    TestDatabase db{TestDatabase::Content::Empty};
    RecordingNotifier notifier;
    QStringList logLines;
    QString error;
    // Declared last, so it is destroyed before the notifier, the log and the database it uses.
    std::unique_ptr<TDMTop> dm;
};

}  // namespace zelvar::test
