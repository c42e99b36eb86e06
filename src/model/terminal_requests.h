#pragma once

#include <QList>
#include <memory>
#include <optional>
#include <utility>

#include "model/offline_list.h"
#include "model/template.h"
#include "model/usuario_lista.h"
#include "protocol/estados.h"

namespace zelvar {

// What parts outside a terminal's steps (the command port, the template jobs, the window)
// ask of it. They post here and ask for a visit; the terminal's own idle step takes each
// request when it may, and only the step writes the terminal's fields and state. Nothing
// here is a terminal's state: a request waits, or it is taken and gone.
class TerminalRequests {
  public:
    // A resend of the offline list (command 28): the list read for it (`cards`), or being
    // read (`pending`).
    struct OfflineList {
        QList<TUsuarioLista> cards;
        std::shared_ptr<PendingOfflineList> pending;
    };
    // A fingerprint-template job (commands 9, 11, 12, 13): its kind, held as the state that
    // starts it, and the templates it works through (none for a read-back).
    struct TemplateJob {
        Estado kind = ESTADO_MANUTENCAO_TEMPLATES;
        QList<TTemplate> templates;
    };

    // A later post of the same kind replaces the one still waiting.
    void postOfflineList(OfflineList pedido) { offlineList_ = std::move(pedido); }
    void postTemplateJob(TemplateJob pedido) { templateJob_ = std::move(pedido); }

    const std::optional<OfflineList>& offlineList() const { return offlineList_; }
    bool templateJobWaiting() const { return templateJob_.has_value(); }
    bool any() const { return offlineList_ || templateJob_; }

    // For the terminal's own step: the request, which stops waiting.
    std::optional<OfflineList> takeOfflineList() { return std::exchange(offlineList_, {}); }
    std::optional<TemplateJob> takeTemplateJob() { return std::exchange(templateJob_, {}); }

    // Communication stopped: what waited goes with the roster.
    void dropAll() {
        offlineList_.reset();
        templateJob_.reset();
    }

  private:
    std::optional<OfflineList> offlineList_;
    std::optional<TemplateJob> templateJob_;
};

}  // namespace zelvar
