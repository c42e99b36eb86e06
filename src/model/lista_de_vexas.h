#pragma once

#include <memory>
#include <vector>

#include "model/vexa.h"

namespace zelvar {

// The roster: the terminals in the order they were added (ascending terminal code). It
// owns them; pointers it hands out stay valid until ClearList() or its destruction.
class TListaDeVexas {
  public:
    // Appends and takes ownership; returns the terminal as stored.
    TVexa* Adicionar(std::unique_ptr<TVexa> vexa);
    int count() const { return static_cast<int>(vexas_.size()); }
    // The terminal at that position, or nullptr when out of range. Readers of a const
    // roster (the window, the health page) get the terminal to read only.
    TVexa* getVexa(int Index);
    const TVexa* getVexa(int Index) const;
    // The last terminal with that number, or nullptr.
    TVexa* getVexaPorID(int IDVexa);
    const TVexa* getVexaPorID(int IDVexa) const;
    // Whether a terminal with the same number is in the roster.
    bool ExisteVexa(const TVexa& vexa) const;
    void ClearList() { vexas_.clear(); }

  private:
    std::vector<std::unique_ptr<TVexa>> vexas_;
};

}  // namespace zelvar
