#pragma once

#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "model/access_lists.h"
#include "model/usuario_lista.h"

namespace zelvar {

// The offline list of every terminal that takes the same cards with the same digit count,
// encoded once in both list forms (a terminal's firmware picks one). Immutable once built
// and shared by reference: 250 terminals with the same 10 000 people hold one copy of the
// cards and one of each block.
struct SharedOfflineList {
    QList<TUsuarioLista> cards;
    int digits = 0;
    // The extended image (131072 bytes) and its two packets of 65536.
    ListaAcessoCodificada extended;
    std::array<QByteArray, 2> packets;
    ListaAcessoCodificada variable;
};

// Encodes `cards` for `digits` in both forms.
std::shared_ptr<const SharedOfflineList> buildSharedOfflineList(QList<TUsuarioLista> cards,
                                                                int digits);

// Whether `list` is the encoding of exactly `cards` for `digits`: the same shared cards
// (the usual case, a cheap test) or equal ones.
bool encodes(const SharedOfflineList& list, const QList<TUsuarioLista>& cards, int digits);

// What a list asked off the event loop came to. On a database failure `failure` says why
// (the data module logged it) and `list` is the empty list, as a failed read always gave.
struct OfflineListAnswer {
    std::shared_ptr<const SharedOfflineList> list;
    QString failure;
};

// A terminal's offline list being read off the event loop. It has no deadline: a database
// that does not answer holds only the terminals waiting for their lists (which, left without
// a command, work offline with the list they have), never the loop. Dropping it gives the
// request up: an answer that comes later wakes nobody.
class PendingOfflineList {
  public:
    virtual ~PendingOfflineList() = default;
    // The answer once it is in; never blocks.
    virtual std::optional<OfflineListAnswer> answer() const = 0;
};

}  // namespace zelvar
