#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <stdexcept>

#include "protocol/template_form.h"

namespace zelvar {

// A template record that cannot be built or read (too short, a failed form conversion).
class TemplateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kTamTemplateEmulado = 404;  // emulated and LN modules
inline constexpr int kTamTemplateLight = 400;    // light modules
inline constexpr int kTamTemplateLC = 502;       // LC modules

inline constexpr int bTipoBio_LN = 0;
inline constexpr int bTipoBio_LC = 1;

// Date-time stamp of a record: century, year, month, day, hour, minute, second as packed
// BCD, then 0.
using DataHoraBCD = std::array<quint8, 8>;
DataHoraBCD MontarData(const QDateTime& agora);

// The card and the two templates (upper-case hexadecimal) one record carries.
struct DadosTemplate {
    QString Cartao;
    QString Template01;
    QString Template02;
};

// Records sent to a terminal. Templates sit at fixed offsets: a text shorter than its
// template is zero-filled, a longer one is cut. A card or template text with a character
// outside its alphabet throws ConversionError.
QByteArray MontarTemplateEmulado(const DadosTemplate& t, const DataHoraBCD& data);
// Converts both templates to the light form through `conversor`; throws TemplateError when
// a conversion fails.
QByteArray MontarTemplateEmuladoLight(const DadosTemplate& t, TemplateFormConverter& conversor);
// One template (472 bytes) when qtdTemplates is 1, else two (876 bytes).
QByteArray MontarTemplateLN(const DadosTemplate& t, int qtdTemplates, const DataHoraBCD& data);
// Always two templates (1072 bytes).
QByteArray MontarTemplateLC(const DadosTemplate& t, const DataHoraBCD& data);
// LC for tipoBio 1, LN otherwise.
QByteArray MontarTemplateNEmulado(int tipoBio, int qtdTemplates, const DadosTemplate& t,
                                  const DataHoraBCD& data);

// A record received from a terminal, by the terminal's family: firmware major 4 or lower
// reads the emulated layout (light when placaLight), higher majors the LN layout when the
// first byte is 0xC3 and the LC layout otherwise. The card comes back without leading
// zeros. A record shorter than its layout, a card byte that is not a digit, or a failed
// light conversion throws TemplateError (or ConversionError for the user code).
DadosTemplate LerTemplateRecebido(const QByteArray& registro, int versaoFirmwareSuperior,
                                  bool placaLight, TemplateFormConverter* conversor);

// 404-byte emulado template to the 400-byte light form, and back. Throw TemplateError.
QByteArray TplEmuladoToLight(TemplateFormConverter& conversor, const QByteArray& emulado);
QByteArray TplLightToEmulado(TemplateFormConverter& conversor, const QByteArray& light);

// Name of a fingerprint-module model code; nothing for an unknown code (the caller keeps
// the name it had).
std::optional<QString> Verifica_Modelo_Bio(int codigo);

}  // namespace zelvar
