/*
 * Describes simulated terminals: each product line gets a default firmware reply, and product
 * lines and relay setups convert to and from text. Reading a relay setup tries the text as a
 * number first and falls back to the names toString produces, so the two directions stay in step.
 * Text that matches nothing gives nullopt rather than a default.
 */
#include "sim/terminal_spec.h"

#include "protocol/constantes.h"

namespace zelvar::sim {

// The final return is reached only for a value outside the enumerators and gives a reply of
// sixteen zeros.
FirmwareReply defaultFirmware(ProductLine line) {
    switch (line) {
        case ProductLine::VexaAcesso:
            return {14, 0, 0, 6, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        case ProductLine::VexaNet:
            return {13, 0, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        case ProductLine::VexaBio:
            return {14, 0, 0, 6, 2, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    }
    return {};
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
