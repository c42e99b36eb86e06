#include "access/external_authorization.h"

namespace zelvar {

ExternalAuthorization::Answer NoExternalAuthorization::VerificaAcesso(int, int) {
    return Answer::NotAsked;
}

}  // namespace zelvar
