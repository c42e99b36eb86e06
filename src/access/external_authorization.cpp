/*
 * Returns null at once, ignoring both codes and dropping the wake-up callback without calling it.
 */
#include "access/external_authorization.h"

namespace zelvar {

std::unique_ptr<ExternalQuery> NoExternalAuthorization::VerificaAcesso(int, int,
                                                                       std::function<void()>) {
    return nullptr;
}

}  // namespace zelvar
