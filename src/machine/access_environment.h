#pragma once

#include <QString>

namespace zelvar {

class InspectionDraw;
class PersonalMessages;
class ExternalAuthorization;
class MainAppChannel;

// What the access decision asks beyond the database, and whom it reports to early. A
// member left null is served by its default: nobody drawn, no personal message, the
// outside system not asked, the report only logged.
struct AccessServices {
    InspectionDraw* inspectionDraw = nullptr;
    PersonalMessages* personalMessages = nullptr;
    ExternalAuthorization* externalAuthorization = nullptr;
    MainAppChannel* mainApp = nullptr;
};

// The site-wide values of the access decision, taken when communication starts, and its
// services.
struct AccessEnvironment {
    // Database kind: the access-control one, or else the membership one.
    bool BASE_ACESSO = true;
    bool BASE_MENSALIDADES = false;
    // The 32-character overdue-payment text (result 19).
    QString MSGINADIMPLENCIA;
    // The two lines shown for an unwelcome person (result 58).
    QString MSGNAOGRATA_L1;
    QString MSGNAOGRATA_L2;
    AccessServices services;

    AccessEnvironment();

    InspectionDraw& inspectionDraw() const;
    PersonalMessages& personalMessages() const;
    ExternalAuthorization& externalAuthorization() const;
    MainAppChannel& mainApp() const;

    // The environment of a context that was given none: the defaults above.
    static const AccessEnvironment& standard();
};

}  // namespace zelvar
