#pragma once

#include <QByteArray>
#include <QObject>

#include "service/console_json.h"

namespace zelvar {

// Makes the feed's updates into JSON on a thread of its own, in the order they come, and
// hands each text back (`encoded`) to the thread of whoever listens: the event loop only
// gathers an update's texts and writes the finished message to the pages.
class ConsoleEncoder final : public QObject {
    Q_OBJECT
  public:
    // `page`: the page a first picture is for; 0 for every page.
    void encode(int page, const ConsoleUpdate& update) {
        emit encoded(page, consoleUpdateJson(update));
    }

  signals:
    void encoded(int page, const QByteArray& message);
};

}  // namespace zelvar
