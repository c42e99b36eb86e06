#include "control/main_app_channel.h"

namespace zelvar {

Q_LOGGING_CATEGORY(lcControl, "zelvar.control")

void LoggingMainAppChannel::ComandoPortix(const QString& cmd) {
    qCInfo(lcControl).noquote() << QStringLiteral("Para o Portix: ") + cmd;
}

}  // namespace zelvar
