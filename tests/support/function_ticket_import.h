#pragma once

#include <functional>
#include <utility>

#include "machine/stored_ticket_import.h"

namespace zelvar::test {

// A stored-ticket import made of one function: what a test puts between the event intake
// and the real import (or in place of it).
class FunctionTicketImport final : public StoredTicketImport {
  public:
    using Function = std::function<bool(TVexa&, const QByteArray&, bool, std::function<void()>)>;
    FunctionTicketImport() = default;
    explicit FunctionTicketImport(Function f) : f_(std::move(f)) {}
    void set(Function f) { f_ = std::move(f); }
    bool importaBilhete(TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio,
                        std::function<void()> guardado) override {
        return f_ ? f_(vexa, bytes, podeSerReenvio, std::move(guardado)) : true;
    }

  private:
    Function f_;
};

}  // namespace zelvar::test
