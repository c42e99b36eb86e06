/*
 * Keeps the decisions that wait for an outside answer, by terminal number, and resolves the
 * services an access decision uses. Each accessor returns the configured service or, when its
 * pointer is null, a default object, so callers need no null check. The services are not owned
 * here and must outlive their use.
 */
#include "machine/access_environment.h"

#include "access/external_authorization.h"
#include "access/inspection_draw.h"
#include "access/personal_messages.h"
#include "common/text_helpers.h"
#include "control/main_app_channel.h"

namespace zelvar {

// A second decision for the same terminal replaces the first, whose consulta is destroyed with it.
void DecisoesEmEspera::guardar(int numero, DecisaoEmEspera decisao) {
    esperas_.insert_or_assign(numero, std::move(decisao));
}

// Null when nothing waits. The pointer is good only until that terminal's entry is discarded.
DecisaoEmEspera* DecisoesEmEspera::de(int numero) {
    const auto it = esperas_.find(numero);
    return it == esperas_.end() ? nullptr : &it->second;
}

void DecisoesEmEspera::descartar(int numero) {
    esperas_.erase(numero);
}

void DecisoesEmEspera::descartarTodas() {
    esperas_.clear();
}

AccessEnvironment::AccessEnvironment()
    : MSGNAOGRATA_L1(Centraliza16(QStringLiteral("ACESSO"))),
      MSGNAOGRATA_L2(Centraliza16(QStringLiteral("BLOQUEADO"))) {}

InspectionDraw& AccessEnvironment::inspectionDraw() const {
    static NoInspectionDraw fallback;
    return services.inspectionDraw ? *services.inspectionDraw : fallback;
}

PersonalMessages& AccessEnvironment::personalMessages() const {
    static NoPersonalMessages fallback;
    return services.personalMessages ? *services.personalMessages : fallback;
}

ExternalAuthorization& AccessEnvironment::externalAuthorization() const {
    static NoExternalAuthorization fallback;
    return services.externalAuthorization ? *services.externalAuthorization : fallback;
}

MainAppChannel& AccessEnvironment::mainApp() const {
    static LoggingMainAppChannel fallback;
    return services.mainApp ? *services.mainApp : fallback;
}

// Copies of this object share its esperas, because copying duplicates the shared_ptr and not the
// map.
const AccessEnvironment& AccessEnvironment::standard() {
    static const AccessEnvironment fallback;
    return fallback;
}

}  // namespace zelvar
