#pragma once

#include <optional>

namespace zelvar::sim {

struct ReceivedCommand;
struct Reply;

// The fingerprint module of a Vexa Bio terminal. The terminal hands it every command it
// does not know itself; the module answers the ones it knows (nullopt: not its command).
// Without a module, such commands are refused.
class BioModule {
  public:
    virtual ~BioModule() = default;
    virtual std::optional<Reply> handle(const ReceivedCommand& command) = 0;
};

}  // namespace zelvar::sim
