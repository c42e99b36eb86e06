#pragma once

#include <QByteArray>

#include <optional>

namespace zelvar {

// Minutiae forms the fingerprint modules of the terminals use.
enum class MinutiaeForm {
    MINCONV_TYPE_MDB10_LV = 6,  // light modules, 400-byte templates
    MINCONV_TYPE_MDB01_HV = 7,  // emulated and LN modules, 404-byte templates
};

// Turns a template of one minutiae form into the other. The records need it for light
// modules but cannot do it themselves: whoever can (the PC fingerprint layer) is handed in.
class TemplateFormConverter {
  public:
    virtual ~TemplateFormConverter() = default;
    // A template converted from one minutiae form to the other; nothing on failure.
    virtual std::optional<QByteArray> convertTemplate(const QByteArray& tpl, MinutiaeForm from,
                                                      MinutiaeForm to) = 0;
};

}  // namespace zelvar
