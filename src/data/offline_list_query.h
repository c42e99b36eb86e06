#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "model/usuario_lista.h"

namespace zelvar {

// The offline lists of several terminals read together, in one transaction: for each
// terminal the badges (leading zeros removed) of the active people linked to it, ordered
// by person, exactly what SelecionarUsuariosOFF(terminal, true) returns for it.
//
// Terminals whose lists are equal get the same shared list. Equality is proven, not
// guessed: a person linked to as many terminals as have any link at all is linked to
// every one of them (a person and a terminal are linked at most once), so she is on every
// list; only the terminals of the people linked to fewer are read, one text per person.
// Two queries for any number of terminals, instead of one full read per terminal.
struct OfflineListsRead {
    QHash<int, QList<TUsuarioLista>> lists;
    // Empty unless the read failed; the lists are then empty.
    QString failure;
};

OfflineListsRead readOfflineLists(QSqlDatabase db, const QList<int>& terminals);

}  // namespace zelvar
