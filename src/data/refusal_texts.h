#pragma once

#include <memory>
#include <optional>

#include "common/descreve_erro.h"

namespace zelvar {

class LookupGateway;

// The installation's texts for refusals 37 and 58 as last read on the look-up gateway's
// thread, read again once they are a minute old: the text of a refusal's history row
// never waits on the database. Until the first read is in, the built-in texts stand.
//
// Called on the thread that made the gateway.
class RefusalTexts {
  public:
    explicit RefusalTexts(LookupGateway& gateway);
    ~RefusalTexts();

    // The texts as last read; a new read is asked when they are stale (or never read).
    TextosBloqueio textos();

    static constexpr qint64 kValidityMs = 60000;

  private:
    struct Read;

    LookupGateway& gateway_;
    std::shared_ptr<Read> read_;
    std::optional<qint64> askedMs_;
};

}  // namespace zelvar
