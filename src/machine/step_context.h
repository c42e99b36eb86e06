#pragma once

#include <QString>
#include <functional>

namespace zelvar {

class TVexa;
class TVexaInterface;
class AccessDatabase;
class UserInterface;
class EventLog;
class FingerprintLayer;
struct GeneralSettings;
struct AccessEnvironment;

// What one step of the state machine gets for one visit of one terminal. Steps reach the
// terminal only through `comunicacao`, the database only through `dm` and the operator
// only through `ui`.
struct StepContext {
    TVexa& vexa;
    TVexaInterface& comunicacao;
    AccessDatabase& dm;
    UserInterface& ui;
    EventLog& log;
    // Diagnostic mode ("/debug"): steps write their status and trace texts.
    bool debug = false;
    // The driver's stop request as it stood when the visit began.
    bool parar = false;
    // The PC fingerprint reader, when the installation has one.
    FingerprintLayer* leitorPc = nullptr;
    // The main application is enrolling a fingerprint: the PC reader is not polled.
    bool cadastrandoDigitalSoftware = false;
    // The general settings read when communication started; null when there are none.
    const GeneralSettings* configs = nullptr;
    // SendStatus: a status text to every client of the command port; empty when the
    // server has no command port.
    std::function<void(const QString&)> sendStatus = nullptr;
    // The site-wide values and services of the access decision; null stands for the
    // defaults (AccessEnvironment::standard()).
    const AccessEnvironment* access = nullptr;
};

}  // namespace zelvar
