/*
 * Builds and reads the byte records that carry fingerprint templates, and builds the requests that
 * delete, list or fetch them on a terminal. The builders zero-fill a record of fixed size and then
 * overwrite its fields in place; cards travel either as ASCII digits or as the packed user code,
 * depending on the format. Reading goes the other way and picks the layout from firmware version,
 * board kind and first byte. Light templates pass through a converter lent by the caller. Invalid
 * card digits, short records and failed conversions throw.
 */
#include "protocol/template_records.h"

#include <algorithm>

#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

// Field positions in the non-emulated records, shared by the builders and the reader. A change
// here moves both sides together, but not the emulated layouts, which have their own positions
// written in their functions.
constexpr int kOffsetUsuario = 5;
constexpr int kOffsetSecurLevel = 32;
constexpr int kOffsetData = 40;
constexpr int kOffsetTamanhos = 48;
constexpr int kOffsetTemplate1 = 68;

// LerTemplateRecebido tells an LN record by the first byte of this header, C3.
const QByteArray HeaderLN = QByteArray::fromHex("C3000000");
const QByteArray HeaderLC = QByteArray::fromHex("5555AAAA");
const QByteArray SecurLevelInfo = QByteArray::fromHex("FC08");
const QByteArray Template1TamLN = QByteArray::fromHex("0194");
const QByteArray Template2TamLN = QByteArray::fromHex("01940194");
const QByteArray Template2TamLC = QByteArray::fromHex("01F601F6");

// Accepts ASCII digits only. QChar::isDigit would also let through digits of other scripts, which
// have no Latin-1 byte to be sent as.
bool digito(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Overwrites as many bytes as it is given, so the record keeps its length as long as the field
// ends inside it. A field running past the end would make the record longer, so callers have to
// limit their data first.
void colocar(QByteArray& r, qsizetype pos, const QByteArray& bytes) {
    r.replace(pos, bytes.size(), bytes);
}

// The card as ASCII digits, "0"-filled to the width; a longer card keeps its last digits.
QByteArray campoCartao(const QString& cartao, int largura) {
    // An empty card passes this check, since all_of holds for no characters.
    if (!std::all_of(cartao.begin(), cartao.end(), digito)) {
        throw ConversionError("'" + cartao.toStdString() + "' is not a valid card number");
    }
    // With width 10, card 12345 becomes 0000012345; with width 8, card 123456789 becomes 23456789.
    return Formata(cartao, largura).right(largura).toLatin1();
}

QByteArray usuario(const QString& cartao) {
    const USUARIO_ENVIAR u = MontarUsuarioEnviar(cartao);
    return QByteArray(reinterpret_cast<const char*>(u.data()), qsizetype(u.size()));
}

QByteArray dataBytes(const DataHoraBCD& d) {
    return QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
}

// Header, user code, security level, stamp and size table of the non-emulated records.
QByteArray cabecalhoNaoEmulado(qsizetype tamanho, const QByteArray& header, const QString& cartao,
                               const DataHoraBCD& data, const QByteArray& tamanhos) {
    // Bytes that no field covers stay zero. The template places from byte 68 on are left for the
    // caller to fill.
    QByteArray r(tamanho, '\0');
    colocar(r, 0, header);
    colocar(r, kOffsetUsuario, usuario(cartao));
    colocar(r, kOffsetSecurLevel, SecurLevelInfo);
    colocar(r, kOffsetData, dataBytes(data));
    colocar(r, kOffsetTamanhos, tamanhos);
    return r;
}

QByteArray converter(TemplateFormConverter& conversor, const QByteArray& tpl, int tamanhoEntrada,
                     MinutiaeForm de, MinutiaeForm para, int tamanhoSaida) {
    // The size is checked before and after the conversion, so a template of the wrong length
    // neither reaches the converter nor ends up in a record, where it would shift or overrun its
    // place.
    if (tpl.size() != tamanhoEntrada) {
        throw TemplateError("template of " + std::to_string(tpl.size()) + " bytes, expected " +
                            std::to_string(tamanhoEntrada));
    }
    const std::optional<QByteArray> r = conversor.convertTemplate(tpl, de, para);
    if (!r || r->size() != tamanhoSaida) {
        throw TemplateError("template form conversion failed");
    }
    return *r;
}

// Has to run before a record is indexed, as the readers below do not check bounds themselves.
// Longer records are accepted and their extra bytes ignored.
void exigirTamanho(const QByteArray& registro, qsizetype minimo, const char* tipo) {
    if (registro.size() < minimo) {
        throw TemplateError(std::string(tipo) + " template record of " +
                            std::to_string(registro.size()) + " bytes, expected at least " +
                            std::to_string(minimo));
    }
}

// Reads the digits from byte 1 to byte largura; byte 0 is not part of the card. Zero bytes are
// skipped wherever they stand, so a short card may be filled up with them on either side. Other
// non-digits throw.
QString cartaoEmulado(const QByteArray& registro, int largura) {
    QString digitos;
    for (int i = 1; i <= largura; ++i) {
        const quint8 b = static_cast<quint8>(registro[i]);
        if (b == 0) continue;
        if (b < '0' || b > '9') {
            throw TemplateError("card byte " + std::to_string(b) + " is not a digit");
        }
        digitos += QLatin1Char(char(b));
    }
    return RemZeroEsquerda(digitos);
}

QString cartaoNaoEmulado(const QByteArray& registro) {
    USUARIO_ENVIAR u{};
    // Copies without a length check; LerTemplateRecebido has already made sure of the first 68
    // bytes.
    std::copy_n(registro.constData() + kOffsetUsuario, u.size(), u.begin());
    return RemZeroEsquerda(DesmontarUsuarioEnviar(u));
}

// A place of all zero bytes holds no template: a module that keeps one finger of a
// person leaves the other place empty.
bool lugarVazio(const QByteArray& registro, qsizetype inicio, int tamanho) {
    const auto lugar = registro.cbegin() + inicio;
    return std::all_of(lugar, lugar + tamanho, [](char b) { return b == '\0'; });
}

// The template of a place, or an empty text when the place holds none.
QString lerLugar(const QByteArray& registro, qsizetype inicio, int tamanho) {
    return lugarVazio(registro, inicio, tamanho) ? QString()
                                                 : IntegerToHex(registro, int(inicio), tamanho);
}

// One empty place is normal, but a record with both places empty is an error and not a person
// without templates.
void exigirTemplate(const DadosTemplate& t, const char* tipo) {
    if (t.Template01.isEmpty() && t.Template02.isEmpty())
        throw TemplateError(std::string(tipo) + " template record holds no template");
}

// Entries are two bytes, high byte first: entry 1 lies at bytes 50 and 51, and the bytes 01 94
// read as 1 * 256 + 148 = 404. The quint8 casts keep a byte such as 94 from turning negative where
// char is signed.
quint16 tamanhoNaTabela(const QByteArray& registro, int entrada) {
    const qsizetype i = kOffsetTamanhos + 2 * entrada;
    return quint16(quint8(registro[i]) << 8 | quint8(registro[i + 1]));
}

// Which places of a non-emulated record hold a template: the second only when the record
// goes on past the first; and when the size table is filled in, only the places it gives a
// size (a table left all zero says nothing, and both places are read).
DadosTemplate lerNaoEmulado(const QByteArray& registro, int tamanhoTemplate, const char* tipo) {
    const qsizetype fimUm = kOffsetTemplate1 + tamanhoTemplate;
    const qsizetype fimDois = fimUm + tamanhoTemplate;
    // A record is either exactly one template long or at least two. For LN, with 404-byte
    // templates, that means 472 bytes or 876 and more; a length in between is refused as cut
    // short.
    if (registro.size() != fimUm) exigirTamanho(registro, fimDois, tipo);
    const quint16 tamanho1 = tamanhoNaTabela(registro, 0);
    const quint16 tamanho2 = tamanhoNaTabela(registro, 1);
    // One filled entry is enough to make the table count. With sizes 404 and 0 the second place is
    // not read, even if it holds bytes other than zero.
    const bool comTabela = tamanho1 != 0 || tamanho2 != 0;
    DadosTemplate t;
    t.Cartao = cartaoNaoEmulado(registro);
    if (!comTabela || tamanho1 != 0)
        t.Template01 = lerLugar(registro, kOffsetTemplate1, tamanhoTemplate);
    if (registro.size() >= fimDois && (!comTabela || tamanho2 != 0))
        t.Template02 = lerLugar(registro, fimUm, tamanhoTemplate);
    exigirTemplate(t, tipo);
    return t;
}

}  // namespace

// The stamp takes the date and time as agora gives them, without changing the time zone. The year
// is split because a BCD byte holds two digits: 2026 goes as 20 and 26. The eighth byte stays
// zero.
DataHoraBCD MontarData(const QDateTime& agora) {
    const QDate d = agora.date();
    const QTime t = agora.time();
    auto bcd = [](int v) { return static_cast<quint8>(IntegerToBCD(v)); };
    return {bcd(d.year() / 100), bcd(d.year() % 100), bcd(d.month()),  bcd(d.day()),
            bcd(t.hour()),       bcd(t.minute()),     bcd(t.second()), 0};
}

QByteArray MontarTemplateEmulado(const DadosTemplate& t, const DataHoraBCD& data) {
    QByteArray r(TAM::TCMD_TEMPLATE_EMULADO, '\0');
    colocar(r, 1, campoCartao(t.Cartao, 10));
    // The templates go back to back as their texts give them and the stamp follows the
    // last template byte; what does not fit in the record is cut.
    QByteArray corpo = StrToArrayByte(t.Template01, int(t.Template01.size() / 2)) +
                       StrToArrayByte(t.Template02, int(t.Template02.size() / 2));
    // The stamp has no fixed position. After two 404-byte templates it starts at byte 28 + 808 =
    // 836, after a single one at 432.
    corpo += dataBytes(data);
    // Without this cut, colocar would lengthen the record beyond its fixed size.
    corpo.truncate(r.size() - 28);
    colocar(r, 28, corpo);
    return r;
}

// Differs from the emulated record in an 8-digit card, templates from byte 27 and no stamp. With
// 400-byte light templates the second starts at 427. If either conversion fails the call throws,
// so no half-filled record is returned.
QByteArray MontarTemplateEmuladoLight(const DadosTemplate& t, TemplateFormConverter& conversor) {
    QByteArray r(TAM::TCMD_TEMPLATE_EMULADO, '\0');
    colocar(r, 1, campoCartao(t.Cartao, 8));
    colocar(r, 27, TplEmuladoToLight(conversor, StrToArrayByte(t.Template01, kTamTemplateEmulado)));
    colocar(r, 27 + kTamTemplateLight,
            TplEmuladoToLight(conversor, StrToArrayByte(t.Template02, kTamTemplateEmulado)));
    return r;
}

// Any qtdTemplates other than 2 gives the one-template record, and Template02 is then ignored.
// Length and size table are chosen together, since lerNaoEmulado relies on both to know which
// places are filled.
QByteArray MontarTemplateLN(const DadosTemplate& t, int qtdTemplates, const DataHoraBCD& data) {
    const bool dois = qtdTemplates == 2;
    QByteArray r =
        cabecalhoNaoEmulado(dois ? TAM::TCMD_TEMPLATE_NAO_EMULADO_DOIS_USUARIOSLN
                                 : TAM::TCMD_TEMPLATE_NAO_EMULADO_UM_USUARIOLN,
                            HeaderLN, t.Cartao, data, dois ? Template2TamLN : Template1TamLN);
    colocar(r, kOffsetTemplate1, StrToArrayByte(t.Template01, kTamTemplateEmulado));
    if (dois) {
        colocar(r, kOffsetTemplate1 + kTamTemplateEmulado,
                StrToArrayByte(t.Template02, kTamTemplateEmulado));
    }
    return r;
}

// There is no one-template variant here: the record has two places and its table gives both a
// size, whatever the person has.
QByteArray MontarTemplateLC(const DadosTemplate& t, const DataHoraBCD& data) {
    QByteArray r = cabecalhoNaoEmulado(TAM::TCMD_TEMPLATE_NAO_EMULADO_DOIS_USUARIOSLC, HeaderLC,
                                       t.Cartao, data, Template2TamLC);
    colocar(r, kOffsetTemplate1, StrToArrayByte(t.Template01, kTamTemplateLC));
    colocar(r, kOffsetTemplate1 + kTamTemplateLC, StrToArrayByte(t.Template02, kTamTemplateLC));
    return r;
}

QByteArray MontarTemplateNEmulado(int tipoBio, int qtdTemplates, const DadosTemplate& t,
                                  const DataHoraBCD& data) {
    // Every module type other than LC gets the LN layout.
    return tipoBio == bTipoBio_LC ? MontarTemplateLC(t, data)
                                  : MontarTemplateLN(t, qtdTemplates, data);
}

// Firmware up to 4 sends the emulated layouts, with placaLight choosing between them; later
// firmware sends non-emulated records, told apart by their first byte. The limit is not that of
// TVexa::Versao6x, which starts at 6: version 5 already counts as non-emulated here. The converter
// may be null except for light records.
DadosTemplate LerTemplateRecebido(const QByteArray& registro, int versaoFirmwareSuperior,
                                  bool placaLight, TemplateFormConverter* conversor) {
    if (versaoFirmwareSuperior <= 4) {
        DadosTemplate t;
        if (placaLight) {
            exigirTamanho(registro, 27 + 2 * kTamTemplateLight, "light");
            if (conversor == nullptr)
                throw TemplateError("no template form converter for light templates");
            t.Cartao = cartaoEmulado(registro, 8);
            const auto lerLight = [&](qsizetype inicio) -> QString {
                // The place is tested before converting, so a finger that was never stored is not
                // taken for a failed conversion.
                if (lugarVazio(registro, inicio, kTamTemplateLight)) return {};
                return IntegerToHex(
                    TplLightToEmulado(*conversor, registro.mid(inicio, kTamTemplateLight)));
            };
            t.Template01 = lerLight(27);
            t.Template02 = lerLight(27 + kTamTemplateLight);
            exigirTemplate(t, "light");
        } else {
            exigirTamanho(registro, 28 + 2 * kTamTemplateEmulado, "emulated");
            t.Cartao = cartaoEmulado(registro, 10);
            t.Template01 = lerLugar(registro, 28, kTamTemplateEmulado);
            t.Template02 = lerLugar(registro, 28 + kTamTemplateEmulado, kTamTemplateEmulado);
            exigirTemplate(t, "emulated");
        }
        return t;
    }
    // Covers the header, user code and size table, which are read before the template places;
    // lerNaoEmulado then checks the full length.
    exigirTamanho(registro, kOffsetTemplate1, "non-emulated");
    // The cast is needed because a signed char holding C3 would compare as -61. Any other first
    // byte is read as LC.
    if (static_cast<quint8>(registro[0]) == 0xC3) {
        return lerNaoEmulado(registro, kTamTemplateEmulado, "LN");
    }
    return lerNaoEmulado(registro, kTamTemplateLC, "LC");
}

QByteArray TplEmuladoToLight(TemplateFormConverter& conversor, const QByteArray& emulado) {
    return converter(conversor, emulado, kTamTemplateEmulado, MinutiaeForm::MINCONV_TYPE_MDB01_HV,
                     MinutiaeForm::MINCONV_TYPE_MDB10_LV, kTamTemplateLight);
}

QByteArray TplLightToEmulado(TemplateFormConverter& conversor, const QByteArray& light) {
    return converter(conversor, light, kTamTemplateLight, MinutiaeForm::MINCONV_TYPE_MDB10_LV,
                     MinutiaeForm::MINCONV_TYPE_MDB01_HV, kTamTemplateEmulado);
}

QByteArray CampoCartao(const QString& cartao, int largura) {
    return campoCartao(cartao, largura);
}

QByteArray RequisicaoExclusaoClassica(const QString& cartao, int largura) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO, '\0');
    p[0] = char(EXCLUIR_TEMPLATE);
    // The width is limited to the space behind the command byte, so a large largura cannot
    // lengthen the request.
    colocar(p, 1, campoCartao(cartao, qMin(largura, int(p.size()) - 1)));
    return p;
}

// The 6xx requests put the module type ahead of the command byte, which moves the card to byte 2,
// and carry it as the user code instead of ASCII digits.
QByteArray RequisicaoExclusao6xx(int tipoBio, const QString& cartao) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO6xx, '\0');
    p[0] = char(tipoBio);
    p[1] = char(EXCLUIR_TEMPLATE);
    colocar(p, 2, usuario(cartao));
    return p;
}

QByteArray RequisicaoListaClassica(int pacote) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO, '\0');
    p[0] = char(LISTA_USUARIOS);
    // Only the low eight bits travel, so packet 256 would go out as 0.
    p[1] = char(quint8(pacote));
    return p;
}

QByteArray RequisicaoLista6xx(int tipoBio, int pacote) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO6xx, '\0');
    p[0] = char(tipoBio);
    p[1] = char(LISTA_USUARIOS_VARIAVEL);
    p[2] = char(quint8(pacote));
    return p;
}

QByteArray RequisicaoTemplateClassica(const QString& cartao) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO, '\0');
    p[0] = char(SOLICITAR_TEMPLATE);
    // Unlike the deletion request, the card is not filled up with "0": the field is as wide as the
    // digits, and zero bytes follow. Card 123 goes as three digits from byte 1. A card too long
    // for the request keeps its last digits.
    const QString digitos = cartao.right(int(p.size()) - 1);
    colocar(p, 1, campoCartao(digitos, int(digitos.size())));
    return p;
}

QByteArray RequisicaoTemplate6xx(int tipoBio, const QString& cartao) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO6xx, '\0');
    p[0] = char(tipoBio);
    p[1] = char(SOLICITAR_TEMPLATE);
    colocar(p, 2, usuario(cartao));
    return p;
}

// Skips four header bytes, then collects bytes up to a zero, which closes an entry. After the
// header, 1 2 0 0 7 0 gives the cards 12 and 7, as repeated zeros add nothing. An entry without
// its closing zero is not returned, and a packet of four bytes or fewer gives an empty list. One
// malformed entry throws and discards the cards already read.
QStringList LerPacoteLista(const QByteArray& pacote, bool formato6xx) {
    constexpr int kCabecalho = 4;
    QStringList cartoes;
    QByteArray atual;
    for (qsizetype i = kCabecalho; i < pacote.size(); ++i) {
        const char b = pacote[i];
        if (b != '\0') {
            atual += b;
            continue;
        }
        if (atual.isEmpty()) continue;
        if (formato6xx) {
            USUARIO_ENVIAR u{};
            // The code has a fixed size, so another length means the entry was not split where it
            // should be.
            if (atual.size() != qsizetype(u.size()))
                throw ConversionError("user code of " + std::to_string(atual.size()) + " bytes");
            std::copy_n(atual.constData(), u.size(), u.begin());
            cartoes << DesmontarUsuarioEnviar(u);
        } else {
            const QString cartao = QString::fromLatin1(atual);
            if (!std::all_of(cartao.begin(), cartao.end(), digito))
                throw ConversionError("'" + cartao.toStdString() + "' is not a card number");
            cartoes << cartao;
        }
        atual.clear();
    }
    return cartoes;
}

QByteArray MensagemBloqueioManutencao() {
    // Two lines of 16 characters each; with the closing 255 the message is 33 bytes. The spaces
    // centre the words and must add up to 32 characters.
    QByteArray m = QByteArrayLiteral("   BLOQUEADO       MANUTENCAO   ");
    m += char(0xFF);
    return m;
}

// A code outside the list gives nullopt, which the caller can tell from 255, a listed code with
// the name "DESCONHECIDO".
std::optional<QString> Verifica_Modelo_Bio(int codigo) {
    switch (codigo) {
        case 1:
            return QStringLiteral("MDB10");
        case 4:
            return QStringLiteral("MDB01");
        case 48:
            return QStringLiteral("MDB3030");
        case 51:
            return QStringLiteral("MDB2030");
        case 52:
            return QStringLiteral("MDB2040");
        case 64:
            return QStringLiteral("MDB3040");
        case 80:
            return QStringLiteral("MDB5060");
        case 82:
            return QStringLiteral("MDB5260");
        case 83:
            return QStringLiteral("MDB5360");
        case 96:
            return QStringLiteral("MDB6060");
        case 255:
            return QStringLiteral("DESCONHECIDO");
        default:
            return std::nullopt;
    }
}

}  // namespace zelvar
