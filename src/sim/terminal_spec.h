#pragma once

#include <QString>
#include <array>
#include <optional>

namespace zelvar::sim {

// What a simulated terminal drives.
enum class RelaySetup { Turnstile, CollectorUrn, TurnstileWithUrn, BarrierGate, Door };
// Product line: decides the firmware reply and the offline collection variant.
enum class ProductLine { VexaAcesso, VexaNet, VexaBio };

using FirmwareReply = std::array<quint8, 16>;

// One terminal of the fleet.
struct TerminalSpec {
    int numero = 1;
    QString model = QStringLiteral("Orbita");
    RelaySetup setup = RelaySetup::Turnstile;
    ProductLine line = ProductLine::VexaAcesso;
    // Milliseconds from a release to the rotation (or from opening the urn to the card
    // falling in); negative: nobody passes unless told to.
    int passDelayMs = -1;
    // Firmware reply; the product line's default when not set.
    std::optional<FirmwareReply> firmware = std::nullopt;
};

// Firmware reply of a product line: line byte (14 and above is a Vexa Acesso), variation,
// firmware major.minor.suffix, biometric flag, module type.
FirmwareReply defaultFirmware(ProductLine line);
// Vexa Acesso firmware collects by count, the others by time window.
bool collectsByCount(const FirmwareReply& firmware);

QString toString(RelaySetup s);
QString toString(ProductLine l);
// Accepts the names of toString and the relay-mode numbers of the terminal table.
std::optional<RelaySetup> parseRelaySetup(const QString& text);
// Accepts "acesso", "net", "bio", "Vexa Acesso", "VexaNet", ...
std::optional<ProductLine> parseProductLine(const QString& text);

}  // namespace zelvar::sim
