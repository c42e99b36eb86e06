#include "sim/terminal_spec.h"

#include "protocol/constantes.h"

namespace zelvar::sim {

namespace {

constexpr quint8 kMajorWithRedLed = 4;
constexpr quint8 kFirstAccessLine = 14;
// Above this firmware the fingerprint module speaks the 6xx commands; at it and below,
// the classic ones.
constexpr quint8 kLastClassicModule = 5;
// At this firmware and below, template records are emulado; above, LN or LC.
constexpr quint8 kLastEmulatedRecords = 4;
constexpr quint8 kModelMdb01 = 4;
constexpr quint8 kModelLight = 83;  // MDB5360

// What each family is: its name in the fleet file, its line and its firmware reply.
struct FamilyRecord {
    FirmwareFamily family;
    const char* name;
    ProductLine line;
    FirmwareReply reply;
};

constexpr std::array<FamilyRecord, 10> kFamilies = {{
    {FirmwareFamily::Acesso6,
     "acesso-6",
     ProductLine::VexaAcesso,
     {14, 0, 0, 6, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Acesso4,
     "acesso-4",
     ProductLine::VexaAcesso,
     {14, 0, 0, 4, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Acesso3,
     "acesso-3",
     ProductLine::VexaAcesso,
     {14, 0, 0, 3, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Line18,
     "line18",
     ProductLine::VexaAcesso,
     {18, 0, 0, 4, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Net5,
     "net-5",
     ProductLine::VexaNet,
     {13, 0, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Net3,
     "net-3",
     ProductLine::VexaNet,
     {13, 0, 0, 3, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Bio6,
     "bio-6",
     ProductLine::VexaBio,
     {14, 0, 0, 6, 2, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Bio5,
     "bio-5",
     ProductLine::VexaBio,
     {14, 0, 0, 5, 4, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Bio4,
     "bio-4",
     ProductLine::VexaBio,
     {14, 0, 0, 4, 3, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
    {FirmwareFamily::Bio4Light,
     "bio-4-light",
     ProductLine::VexaBio,
     {14, 0, 0, 4, 3, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
}};

const FamilyRecord& recordOf(FirmwareFamily family) {
    for (const FamilyRecord& r : kFamilies)
        if (r.family == family) return r;
    return kFamilies[0];
}

}  // namespace

FirmwareFamily familyOf(const TerminalSpec& terminal) {
    return terminal.family ? *terminal.family : defaultFamily(terminal.line);
}

FirmwareFamily defaultFamily(ProductLine line) {
    switch (line) {
        case ProductLine::VexaAcesso:
            return FirmwareFamily::Acesso6;
        case ProductLine::VexaNet:
            return FirmwareFamily::Net5;
        case ProductLine::VexaBio:
            return FirmwareFamily::Bio6;
    }
    return FirmwareFamily::Acesso6;
}

ProductLine lineOf(FirmwareFamily family) {
    return recordOf(family).line;
}

FirmwareReply firmwareReply(FirmwareFamily family) {
    return recordOf(family).reply;
}

FirmwareReply defaultFirmware(ProductLine line) {
    return firmwareReply(defaultFamily(line));
}

bool familyKnows(FirmwareFamily family, quint8 comando) {
    const FirmwareReply f = firmwareReply(family);
    const quint8 major = f[3];
    const bool biometric = f[6] != 0;
    switch (comando) {
        case CMD::CMD_ACIONAR_LED_VERMELHO:
        case CMD::CMD_DESLIGAR_LED_VERMELHO:
            return major >= kMajorWithRedLed;
        case CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO:
        case CMD::CMD_RECEBER_QUANTIDADE_BILHETES_OFF:
            return f[0] >= kFirstAccessLine;
        case CMD::CMD_ENVIAR_REQUISICAO_BIO:
        case CMD::CMD_RECEBER_REQUISICAO_BIO:
            return biometric && major <= kLastClassicModule;
        case CMD::CMD_ENVIAR_REQUISICAO_BIO6xx:
        case CMD::CMD_RECEBER_REQUISICAO_BIO6xx:
            return biometric && major > kLastClassicModule;
        case CMD::CMD_INCLUIR_DIGITAL:
        case CMD::CMD_SOLICITAR_DIGITAL_EMULADO:
            return biometric && major <= kLastEmulatedRecords;
        case CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO:
        case CMD::CMD_SOLICITAR_DIGITAL_NAO_EMULADO:
            return biometric && major > kLastEmulatedRecords;
        default:
            return true;
    }
}

quint8 moduleModelCode(FirmwareFamily family) {
    return family == FirmwareFamily::Bio4Light ? kModelLight : kModelMdb01;
}

// Looks at the first byte alone. Of the defaults above, 14 (VexaAcesso, VexaBio) gives true and 13
// (VexaNet) gives false; an all-zero reply gives false.
bool collectsByCount(const FirmwareReply& firmware) {
    return firmware[0] >= 14;
}

QString toString(RelaySetup s) {
    switch (s) {
        case RelaySetup::Turnstile:
            return QStringLiteral("turnstile");
        case RelaySetup::CollectorUrn:
            return QStringLiteral("urn");
        case RelaySetup::TurnstileWithUrn:
            return QStringLiteral("turnstile-urn");
        case RelaySetup::BarrierGate:
            return QStringLiteral("gate");
        case RelaySetup::Door:
            return QStringLiteral("door");
    }
    return {};
}

QString toString(ProductLine l) {
    switch (l) {
        case ProductLine::VexaAcesso:
            return QStringLiteral("acesso");
        case ProductLine::VexaNet:
            return QStringLiteral("net");
        case ProductLine::VexaBio:
            return QStringLiteral("bio");
    }
    return {};
}

QString toString(FirmwareFamily f) {
    return QString::fromLatin1(recordOf(f).name);
}

const std::array<FirmwareFamily, 10>& allFirmwareFamilies() {
    static const std::array<FirmwareFamily, 10> all = [] {
        std::array<FirmwareFamily, 10> out{};
        for (std::size_t i = 0; i < kFamilies.size(); ++i) out[i] = kFamilies[i].family;
        return out;
    }();
    return all;
}

std::optional<FirmwareFamily> parseFirmwareFamily(const QString& text) {
    const QString t = text.trimmed().toLower();
    for (FirmwareFamily f : allFirmwareFamilies())
        if (t == toString(f)) return f;
    return std::nullopt;
}

std::optional<RelaySetup> parseRelaySetup(const QString& text) {
    const QString t = text.trimmed().toLower();
    bool isNumber = false;
    const int n = t.toInt(&isNumber);
    // A number is decided here for good: one that is not listed returns nullopt and is not tried
    // as a name.
    if (isNumber) {
        switch (n) {
            case Acionamento_Catraca_Urna:
                return RelaySetup::TurnstileWithUrn;
            case Acionamento_Cancela:
                return RelaySetup::BarrierGate;
            case Acionamento_Coletor_Urna:
                return RelaySetup::CollectorUrn;
            case Acionamento_Catraca_Entrada_E_Saida:
            case Acionamento_Catraca_Entrada:
            case Acionamento_Catraca_Saida:
            case Acionamento_Catraca_Saida_Liberada:
            case Acionamento_Catraca_Entrada_Liberada:
            case Acionamento_Catraca_Liberada_2_Sentidos:
            case Acionamento_Catraca_Sentido_Giro:
                return RelaySetup::Turnstile;
            case Acionamento_Coletor:
            case Acionamento_Sirene:
            case Acionamento_Revista:
            case Acionamento_Coletor2:
                return RelaySetup::Door;
            default:
                return std::nullopt;
        }
    }
    // A new RelaySetup must be added to this list too, or its toString name will not parse back. "
    // Urn " arrives here as "urn" and gives CollectorUrn.
    for (RelaySetup s : {RelaySetup::Turnstile, RelaySetup::CollectorUrn,
                         RelaySetup::TurnstileWithUrn, RelaySetup::BarrierGate, RelaySetup::Door})
        if (t == toString(s)) return s;
    // A second spelling, besides the "gate" that toString writes.
    if (t == QLatin1String("barrier")) return RelaySetup::BarrierGate;
    return std::nullopt;
}

std::optional<ProductLine> parseProductLine(const QString& text) {
    // Separators go before the prefix test, so "Vexa Acesso" becomes "vexaacesso" and then
    // "acesso". "vexa" alone leaves an empty text, which matches no line.
    QString t = text.trimmed().toLower().remove(u' ').remove(u'-').remove(u'_');
    if (t.startsWith(QLatin1String("vexa"))) t = t.mid(4);
    if (t == QLatin1String("acesso")) return ProductLine::VexaAcesso;
    if (t == QLatin1String("net")) return ProductLine::VexaNet;
    if (t == QLatin1String("bio")) return ProductLine::VexaBio;
    return std::nullopt;
}

}  // namespace zelvar::sim
