#pragma once

#include <QString>

namespace zelvar {

// Outcome of an administrative database operation: ok, or the reason it failed in words
// an installer can act on.
struct AdminResult {
    bool ok = true;
    QString error;

    static AdminResult success() { return {}; }
    static AdminResult failure(const QString& why) { return {false, why}; }
    explicit operator bool() const { return ok; }
};

}  // namespace zelvar
