#pragma once

#include <algorithm>

#include "protocol/template_form.h"

namespace zelvar {

// A form converter with a plain reversible rule: to the light form it drops the last four
// bytes and reverses the rest; back, it reverses and appends four zero bytes. `falhar`
// makes every conversion fail.
class FakeFormConverter final : public TemplateFormConverter {
  public:
    bool falhar = false;
    int conversoes = 0;

    std::optional<QByteArray> convertTemplate(const QByteArray& tpl, MinutiaeForm from,
                                              MinutiaeForm to) override {
        ++conversoes;
        if (falhar || from == to) return std::nullopt;
        QByteArray r = tpl;
        if (to == MinutiaeForm::MINCONV_TYPE_MDB10_LV) {
            r.chop(4);
            std::reverse(r.begin(), r.end());
        } else {
            std::reverse(r.begin(), r.end());
            r.append(4, '\0');
        }
        return r;
    }
};

}  // namespace zelvar
