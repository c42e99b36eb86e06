#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

#include "common/log_line.h"

namespace zelvar {

class FingerprintLayer;
class LookupGateway;

// One print enrolled on the PC reader (table PC_DIGITAIS): libfprint's print as FIR text,
// for the person PEDESTRES.CODIGO.
struct PcPrint {
    int codigo = 0;
    int codPedestre = 0;
    QString fir;
};

// The prints of the PC reader in the database. The terminals' templates (DIGITAIS) have
// no libfprint form, so these are kept apart, in a table of the server's own.
class PcPrintStore {
  public:
    // `membros`: the membership database, where a person whose ATIVO is blank is left out
    // (elsewhere blank counts as active), as for every fingerprint list.
    explicit PcPrintStore(std::function<QSqlDatabase()> banco, bool membros = false);

    // The prints of the active persons, oldest first; nothing when the query failed.
    std::optional<QList<PcPrint>> ler(QString* erro = nullptr) const;
    bool gravar(int codPedestre, const QString& fir, QString* erro = nullptr) const;
    // Every print of the person.
    bool excluir(int codPedestre, QString* erro = nullptr) const;

    // The writes and deletions (commands 8 and 16 of a running server) go to `gateway`, its
    // thread and connection, in order, instead of the caller's connection: they answer true
    // once queued, and a failure is logged where it runs. Null: on the caller's thread.
    void setGateway(LookupGateway* gateway) { gateway_ = gateway; }

  private:
    std::function<QSqlDatabase()> banco_;
    bool membros_;
    LookupGateway* gateway_ = nullptr;
};

// CarregaDigitais: empties the index and fills it with the stored prints; a print the
// reader rejects is logged and skipped. Returns the prints loaded (logged as well).
int CarregaDigitais(FingerprintLayer& leitor, const PcPrintStore& digitais, const LogSink& log);

}  // namespace zelvar
