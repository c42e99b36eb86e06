#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "data/lookup_gateway.h"

namespace zelvar {

// An answer of the database asked off the event loop. Dropping it gives it up.
template <typename Answer>
class PendingAnswer {
  public:
    virtual ~PendingAnswer() = default;
    // The answer once it is in; never blocks.
    virtual std::optional<Answer> answer() const = 0;
};

// An answer the look-up gateway's work fills: in once that work has run.
template <typename Answer>
class GatewayAnswer final : public PendingAnswer<Answer> {
  public:
    // `taken` runs on the asker's thread when the answer is first taken: a caller may take
    // it before its wake-up comes, and drop this, and the wake-up with it.
    GatewayAnswer(std::unique_ptr<PendingLookup> lookup, std::shared_ptr<Answer> filled,
                  std::function<void()> taken = {})
        : lookup_(std::move(lookup)), filled_(std::move(filled)), taken_(std::move(taken)) {}
    std::optional<Answer> answer() const override {
        if (!lookup_->done()) return std::nullopt;
        if (taken_) std::exchange(taken_, {})();
        return *filled_;
    }

  private:
    std::unique_ptr<PendingLookup> lookup_;
    std::shared_ptr<Answer> filled_;
    mutable std::function<void()> taken_;
};

// An answer given the moment it was asked.
template <typename Answer>
class ReadyAnswer final : public PendingAnswer<Answer> {
  public:
    explicit ReadyAnswer(Answer answer) : answer_(std::move(answer)) {}
    std::optional<Answer> answer() const override { return answer_; }

  private:
    Answer answer_;
};

}  // namespace zelvar
