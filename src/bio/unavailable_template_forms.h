#pragma once

#include "protocol/template_form.h"

namespace zelvar {

// The conversions between the light and the emulado minutiae forms need the module
// maker's own library, which has no open equivalent: this converter says so for every
// template. Whoever needs a conversion logs it and skips that template.
class UnavailableTemplateForms final : public TemplateFormConverter {
  public:
    std::optional<QByteArray> convertTemplate(const QByteArray& tpl, MinutiaeForm from,
                                              MinutiaeForm to) override;
};

}  // namespace zelvar
