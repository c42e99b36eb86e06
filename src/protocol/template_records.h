#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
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

// The card and the two templates (upper-case hexadecimal) one record carries. A record
// read from a module that holds one finger of the person has an empty text in the place
// of the other.
struct DadosTemplate {
    QString Cartao;
    QString Template01;
    QString Template02;
};

// Records sent to a terminal. In the emulado record the two templates go back to back,
// each as long as its text, and the stamp follows the last template byte (with 808-character
// texts: templates at 28 and 432, stamp at 836); what passes the record's end is cut. In
// the other records templates sit at fixed offsets: a text shorter than its template is
// zero-filled, a longer one is cut. A card or template text with a character outside its
// alphabet throws ConversionError.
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
// zeros. Only the places that hold a template are read, the others give an empty text: a
// place of zero bytes holds none; an LN or LC record that ends after its first template,
// or whose size table gives the second place no size, holds one. A record shorter than
// its layout, one that holds no template, a card byte that is not a digit, or a failed
// light conversion throws TemplateError (or ConversionError for the user code).
DadosTemplate LerTemplateRecebido(const QByteArray& registro, int versaoFirmwareSuperior,
                                  bool placaLight, TemplateFormConverter* conversor);

// 404-byte emulado template to the 400-byte light form, and back. Throw TemplateError.
QByteArray TplEmuladoToLight(TemplateFormConverter& conversor, const QByteArray& emulado);
QByteArray TplLightToEmulado(TemplateFormConverter& conversor, const QByteArray& light);

// --- Requests to the fingerprint module for template maintenance ---
// Request types (byte 0 of a classic request, byte 1 of a 6xx one).
inline constexpr quint8 LISTA_USUARIOS = 10;
inline constexpr quint8 LISTA_USUARIOS_VARIAVEL = 11;
inline constexpr quint8 SOLICITAR_TEMPLATE = 20;
inline constexpr quint8 EXCLUIR_TEMPLATE = 21;

// The card as "0"-filled ASCII digits of the width (a longer card keeps its last digits).
// Throws ConversionError on a non-digit.
QByteArray CampoCartao(const QString& cartao, int largura);
// Classic deletion (17 bytes): EXCLUIR_TEMPLATE, then the card field of `largura`.
QByteArray RequisicaoExclusaoClassica(const QString& cartao, int largura);
// 6xx deletion (18 bytes): the module kind, EXCLUIR_TEMPLATE, the card's user code.
QByteArray RequisicaoExclusao6xx(int tipoBio, const QString& cartao);
// User list, packet `pacote`: classic (17 bytes) and 6xx (18 bytes).
QByteArray RequisicaoListaClassica(int pacote);
QByteArray RequisicaoLista6xx(int tipoBio, int pacote);
// One card's template record: classic with the card's digits as they are (at most 16),
// 6xx with its user code. Throw ConversionError on a non-digit.
QByteArray RequisicaoTemplateClassica(const QString& cartao);
QByteArray RequisicaoTemplate6xx(int tipoBio, const QString& cartao);
// The cards of one user-list packet: after a 4-byte header, each card closed by 0x00, as
// ASCII digits (classic) or user-code bytes (6xx, 16 digits). A card not closed by 0x00
// is not taken. Throws ConversionError on a byte that is not a digit or a code.
QStringList LerPacoteLista(const QByteArray& pacote, bool formato6xx);
// The "blocked for maintenance" display block (33 bytes, closed by 0xFF).
QByteArray MensagemBloqueioManutencao();

// Name of a fingerprint-module model code; nothing for an unknown code (the caller keeps
// the name it had).
std::optional<QString> Verifica_Modelo_Bio(int codigo);

}  // namespace zelvar
