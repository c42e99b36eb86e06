/*
 * Answers every conversion with nothing, without reading its arguments, even when both forms are
 * equal.
 */
#include "bio/unavailable_template_forms.h"

namespace zelvar {

std::optional<QByteArray> UnavailableTemplateForms::convertTemplate(const QByteArray&, MinutiaeForm,
                                                                    MinutiaeForm) {
    return std::nullopt;
}

}  // namespace zelvar
