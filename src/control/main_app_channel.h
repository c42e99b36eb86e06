#pragma once

#include <QLoggingCategory>
#include <QString>

namespace zelvar {

// zelvar.control: what the server tells the main application, at info level.
Q_DECLARE_LOGGING_CATEGORY(lcControl)

// The main application's own port: one text line per call (connect, send, close).
// Failures are the channel's own; the caller never waits on them.
class MainAppChannel {
  public:
    virtual ~MainAppChannel() = default;
    virtual void ComandoPortix(const QString& cmd) = 0;
};

// No connection to the main application yet: every line is only logged under
// zelvar.control, so what would have been sent can be read there.
class LoggingMainAppChannel final : public MainAppChannel {
  public:
    void ComandoPortix(const QString& cmd) override;
};

}  // namespace zelvar
