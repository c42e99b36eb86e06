#pragma once

#include <QObject>
#include <exception>

#include "common/exception_report.h"

class QEvent;

namespace zelvar {

// The application object (QCoreApplication or QApplication) with the last guard of the
// event loop: an exception that escaped every handler of an event is written to the daily
// exception report and the loop goes on with the next event. Qt's event dispatch is not
// made to be crossed by an exception; left to itself one would end the whole process, and
// with it every terminal of the site.
template <typename App>
class GuardedApplication : public App {
  public:
    using App::App;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return App::notify(receiver, event);
        } catch (const std::exception& e) {
            TActiveHandleException::relatarNoInstalado(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            TActiveHandleException::relatarNoInstalado(QStringLiteral("exceção desconhecida"));
        }
        return false;
    }
};

}  // namespace zelvar
