#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "access/external_authorization.h"
#include "data/pending_answer.h"

namespace zelvar {

// What the site's rules after the access procedure read from the database for one
// decision: the outside system's question, the inspection draw, the personal message.
struct FollowUpRequest {
    QString badge;  // 16 digits
    int personCode = 0;
    int vehicleCode = 0;
    QString direction;  // as the database deduced it
    int terminal = 0;
    bool askExternal = false;     // the person and the vehicle go to the outside system
    bool drawInspection = false;  // a granted person may be selected for a search
    bool personalMessage = false;
    bool membership = false;  // the membership database's warnings too

    bool any() const { return askExternal || drawInspection || personalMessage; }
};

struct FollowUpAnswer {
    // Selected for a search.
    bool inspection = false;
    // Drawn now: the selection gets its row once it stands (recordSelection).
    bool newSelection = false;
    // The personal text (up to 32 characters); empty: the standard lines.
    QString message;
    // Starts the outside system's question on the event loop; empty when it is not asked.
    std::function<std::unique_ptr<ExternalQuery>(std::function<void()> wake)> externalQuery;
};

// A follow-up asked off the event loop; dropping it gives it up.
using PendingFollowUp = PendingAnswer<FollowUpAnswer>;

// The reads of one decision's follow-up as one request, answered off the event loop so a
// slow database costs the decision its deadline, never the loop.
class AccessFollowUps {
  public:
    virtual ~AccessFollowUps() = default;
    // Starts the request; `wake` runs on the event loop when the answer is in. Null when
    // it cannot be asked: the caller takes `withoutDatabase` at once.
    virtual std::unique_ptr<PendingFollowUp> ask(const FollowUpRequest& request,
                                                 std::function<void()> wake) = 0;
    // What the rules give when the database did not answer in time: nobody selected, the
    // standard lines, the outside system's question decided by the site's default.
    virtual FollowUpAnswer withoutDatabase(const FollowUpRequest& request) = 0;
    // A selection drawn now stands (nothing refused the person meanwhile): its row.
    virtual void recordSelection(int personCode, const QString& direction) = 0;
};

}  // namespace zelvar
