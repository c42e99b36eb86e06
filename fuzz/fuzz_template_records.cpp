// The fingerprint template records a terminal sends back, in each family's layout, with a
// form converter that sometimes fails, as the PC layer may.

#include <cstddef>
#include <cstdint>

#include "protocol/template_records.h"
#include "protocol/utils.h"

using namespace zelvar;

namespace {

// Gives back a template of the other form's size, or fails, as the first byte says.
class Converter final : public TemplateFormConverter {
  public:
    explicit Converter(bool fail) : fail_(fail) {}
    std::optional<QByteArray> convertTemplate(const QByteArray& tpl, MinutiaeForm,
                                              MinutiaeForm to) override {
        if (fail_) return std::nullopt;
        QByteArray out = tpl;
        out.resize(to == MinutiaeForm::MINCONV_TYPE_MDB10_LV ? kTamTemplateLight
                                                             : kTamTemplateEmulado);
        return out;
    }

  private:
    bool fail_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int firmware = data[0] & 7;  // majors 0..7: emulated and LN/LC families
    const bool light = data[0] & 8;
    const bool withConverter = data[0] & 16;
    Converter converter(data[0] & 32);
    const QByteArray record(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        (void)LerTemplateRecebido(record, firmware, light, withConverter ? &converter : nullptr);
    } catch (const TemplateError&) {
    } catch (const ConversionError&) {
    }
    (void)Verifica_Modelo_Bio(data[0]);
    return 0;
}
