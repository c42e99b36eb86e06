#pragma once

#include <QList>

#include "model/bilhete.h"

namespace zelvar {

// A terminal's queue of online tickets, oldest first. Tickets are held by value, so
// removing one never leaves anything to free.
class TListaDeBilhetes {
  public:
    void Adicionar(const TBilhete& bilhete) { itens_.append(bilhete); }
    int count() const { return static_cast<int>(itens_.size()); }
    // The ticket at that position, or nullptr when the index is out of range.
    TBilhete* getBilhete(int index);
    const TBilhete* getBilhete(int index) const;
    // Removes the entry at that position; an index out of range changes nothing.
    void Remover(int index);
    void clear() { itens_.clear(); }

  private:
    QList<TBilhete> itens_;
};

}  // namespace zelvar
