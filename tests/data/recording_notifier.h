#pragma once

#include <QList>
#include <tuple>

#include "data/main_app_notifier.h"

namespace zelvar::test {

// Keeps every message posted to the main application, in order.
class RecordingNotifier final : public MainAppNotifier {
  public:
    using Message = std::tuple<int, qint64, qint64>;
    void post(int msg, qint64 wParam, qint64 lParam) override {
        messages.append({msg, wParam, lParam});
    }
    QList<Message> messages;
};

}  // namespace zelvar::test
