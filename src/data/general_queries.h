#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

namespace zelvar {

// cdsConfigs: the one row of CONFIGURACOESGERAIS, every column. Empty record (and the
// reason in `error`) when it cannot be read.
QSqlRecord lerConfiguracoesGerais(const QSqlDatabase& db, QString* error = nullptr);

// cdsPesquisaTerminais: the terminals in operation whose model begins with "Orbita",
// ordered by CODTERMINAL, with the columns the terminal set-up reads.
QList<QSqlRecord> pesquisarTerminais(const QSqlDatabase& db, QString* error = nullptr);

}  // namespace zelvar
