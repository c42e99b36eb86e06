#pragma once

#include <memory>
#include <optional>

#include "access/access_follow_up.h"
#include "access/external_authorization.h"
#include "access/inspection_draw.h"
#include "common/log_line.h"

namespace zelvar {

class LookupGateway;

// The site's follow-up reads (the Orvalo question's enrolment number and plate, the
// inspection draw, the personal messages and warnings) on the look-up gateway's thread
// and connection. The readers live there: the event loop reaches them only through work
// handed to the gateway, and sees their settings through copies taken there.
class SiteFollowUps final : public AccessFollowUps {
  public:
    // `seed` seeds the inspection draw (tests). `log` gets the lines of a database that
    // does not answer in time, once per episode.
    SiteFollowUps(LookupGateway& gateway, LogSink log, std::optional<quint32> seed = std::nullopt);
    ~SiteFollowUps() override;

    std::unique_ptr<PendingFollowUp> ask(const FollowUpRequest& request,
                                         std::function<void()> wake) override;
    FollowUpAnswer withoutDatabase(const FollowUpRequest& request) override;
    void recordSelection(int personCode, const QString& direction) override;

    // For the loop's other users of the rules: the inspection signals as last read, and
    // the settings read again (each start of communication) on the gateway's thread; a
    // read that fails is logged there and keeps those read before.
    InspectionDraw& inspection();
    ExternalAuthorization& externalAuthorization();

  private:
    struct Readers;
    class Inspection;
    class External;

    void reload(bool inspection);

    LookupGateway& gateway_;
    LogSink log_;
    std::shared_ptr<Readers> readers_;
    std::unique_ptr<Inspection> inspection_;
    std::unique_ptr<External> external_;
    bool late_ = false;  // the episode of a database that does not answer in time
};

}  // namespace zelvar
