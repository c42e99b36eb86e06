#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QSettings;

namespace zelvar {

// Product kinds of the main access-control application (upper case) and the one-letter
// flag each reports in status messages. It belongs to that application's catalogue, so an
// installation may replace it from its settings.
using TabelaFlagSoftware = QHash<QString, QString>;

// The catalogue the server ships with.
TabelaFlagSoftware tabelaFlagSoftwarePadrao();

// The table of group "FlagSoftware" of `settings` (key: product kind, value: its letter).
// Entries whose value is not one letter are skipped and named in `rejeitadas`; an absent
// or empty group gives the shipped catalogue.
TabelaFlagSoftware lerTabelaFlagSoftware(QSettings& settings, QStringList* rejeitadas = nullptr);

// Replaces the process-wide table (start-up only).
void setTabelaFlagSoftware(const TabelaFlagSoftware& tabela);

// The flag of a product kind, compared exactly; empty for a kind not in the table.
QString GetFlagSoftware(const QString& name);

}  // namespace zelvar
