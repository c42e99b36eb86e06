#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "access/access_follow_up.h"
#include "access/external_authorization.h"
#include "data/access_database.h"
#include "data/access_rules.h"
#include "model/bilhete.h"

namespace zelvar {

class InspectionDraw;
class PersonalMessages;
class MainAppChannel;

// A decision that waits for the database's answer (`banco`) or, after it, for the
// outside system's (`consulta`): the ticket and what is known of it, kept until the
// answer comes or its time is up.
struct DecisaoEmEspera {
    TBilhete bilhete;
    QString Sentido;  // the direction asked of the database
    QString Cracha;
    int Resultado = 0;
    LiberaAcessoSaida saida;
    std::unique_ptr<PendingDecision> banco;
    std::unique_ptr<ExternalQuery> consulta;
    // The tick second by which the decision is answered, whatever it still waits for.
    double prazo = 0;
    // The reads after the database's answer (the site's rules), asked and answered.
    FollowUpRequest pedidoSeguimento;
    std::unique_ptr<PendingFollowUp> seguimento;
    std::optional<FollowUpAnswer> respostaSeguimento;
};

// The decisions waiting for the database or the outside system, one per terminal number.
// A decision dropped here drops its question (and its connection) with it.
class DecisoesEmEspera {
  public:
    void guardar(int numero, DecisaoEmEspera decisao);
    DecisaoEmEspera* de(int numero);
    void descartar(int numero);
    // Every question is dropped (communication stopped: the terminals are gone).
    void descartarTodas();
    int quantidade() const { return int(esperas_.size()); }

  private:
    std::map<int, DecisaoEmEspera> esperas_;
};

// What the access decision asks beyond the database, and whom it reports to early. A
// member left null is served by its default: nobody drawn, no personal message, the
// outside system not asked, the report only logged. With `followUps`, the reads of the
// draw, the message and the outside system's question are asked of it, off the event
// loop, in one request after the database's answer; the other three then only give the
// inspection's signals and read their settings again.
struct AccessServices {
    InspectionDraw* inspectionDraw = nullptr;
    PersonalMessages* personalMessages = nullptr;
    ExternalAuthorization* externalAuthorization = nullptr;
    MainAppChannel* mainApp = nullptr;
    AccessFollowUps* followUps = nullptr;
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
    // Shared by the copies of the environment: the decisions in progress are the
    // driver's, whichever copy a step was given.
    std::shared_ptr<DecisoesEmEspera> esperas = std::make_shared<DecisoesEmEspera>();

    AccessEnvironment();

    InspectionDraw& inspectionDraw() const;
    PersonalMessages& personalMessages() const;
    ExternalAuthorization& externalAuthorization() const;
    MainAppChannel& mainApp() const;

    // The environment of a context that was given none: the defaults above.
    static const AccessEnvironment& standard();
};

}  // namespace zelvar
