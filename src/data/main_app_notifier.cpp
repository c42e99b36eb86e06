/*
 * Forwards messages to the notifier, if there is one, so callers need no null check of their own.
 */
#include "data/main_app_notifier.h"

namespace zelvar {

void EnviaMsgPortix(MainAppNotifier* notifier, int msg, qint64 wParam, qint64 lParam) {
    if (notifier) notifier->post(msg, wParam, lParam);
}

void InformaMonitor(MainAppNotifier* notifier, qint64 codAcesso, int codErro) {
    EnviaMsgPortix(notifier, kMsgAccessRecorded, codAcesso, codErro);
}

}  // namespace zelvar
