/*
 * Answers with an empty text, whatever the badge and the flag.
 */
#include "access/personal_messages.h"

namespace zelvar {

QString NoPersonalMessages::getMensagemPersonalizada(const QString&, bool) {
    return {};
}

}  // namespace zelvar
