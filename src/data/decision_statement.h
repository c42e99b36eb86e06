#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

#include "data/access_rules.h"

namespace zelvar {

// SP_LIBERA_ACESSO_PEDESTRE asked through the Firebird client itself, on the attachment
// of a Qt connection. Qt's driver runs every call in a read-write transaction, whose commit
// is a synced write of the database even when nothing changed. A decision mostly only
// reads, so it runs in a read-only read-committed transaction, which writes nothing when
// it ends; only when the procedure writes (the master badge's window) is the call undone
// and made again in a read-write transaction, committed before the answer is used. The
// call is compiled once, and again whenever a procedure of the database was created,
// changed or dropped since (a compiled call goes on running the version it was compiled
// with): a rule the main application changes counts from the next read on, and compiling
// at every read would cost more than the rules themselves.
//
// Belongs to the thread of its connection, and is dropped before the connection closes.
class DecisionStatement final {
  public:
    DecisionStatement();
    ~DecisionStatement();
    DecisionStatement(const DecisionStatement&) = delete;
    DecisionStatement& operator=(const DecisionStatement&) = delete;

    // Takes the attachment of `db` (open, Qt's Firebird driver). False with the reason in
    // `error`.
    bool attach(const QSqlDatabase& db, QString* error);
    bool attached() const;
    // Lets the attachment go (the connection is about to close or was lost).
    void reset();

    // As LiberaAcessoPedestre: RESULTADO (low byte), or 99 on any failure with the reason
    // in `error`. `commitWanted`, when given, is asked before the commit: false gives the
    // answer up (99), undoing whatever the call wrote.
    quint8 run(const LiberaAcessoEntrada& in, LiberaAcessoSaida& out, QString* error,
               const std::function<bool()>& commitWanted = {});

  private:
    struct Handles;
    std::unique_ptr<Handles> h_;
};

}  // namespace zelvar
