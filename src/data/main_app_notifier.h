#pragma once

#include <QtGlobal>

namespace zelvar {

// Window-message numbers understood by the main Portix application (user base 1024 plus
// 103, 104 and 105).
inline constexpr int kMsgTerminalOnline = 1127;   // wParam terminal, lParam 0
inline constexpr int kMsgTerminalOffline = 1128;  // wParam terminal, lParam 0
inline constexpr int kMsgAccessRecorded = 1129;   // wParam access number, lParam result code

// Posts a message to the main application. Posting never waits and never fails loudly:
// when nobody listens the message is dropped.
class MainAppNotifier {
  public:
    virtual ~MainAppNotifier() = default;
    virtual void post(int msg, qint64 wParam, qint64 lParam) = 0;
};

// Drops every message; stands in until a channel is configured.
class NullMainAppNotifier final : public MainAppNotifier {
  public:
    void post(int, qint64, qint64) override {}
};

// EnviaMsgPortix: posts `msg` through `notifier` (nothing when it is null).
void EnviaMsgPortix(MainAppNotifier* notifier, int msg, qint64 wParam, qint64 lParam);
// InformaMonitor: tells the main application that access `codAcesso` was recorded.
void InformaMonitor(MainAppNotifier* notifier, qint64 codAcesso, int codErro);

}  // namespace zelvar
