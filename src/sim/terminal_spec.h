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

// A firmware family: the reply it gives when asked for its firmware and the commands it
// knows. There is one for each kind of terminal the server has to treat its own way.
enum class FirmwareFamily {
    Acesso6,    // Vexa Acesso 6.2.1, the newest (the line's default)
    Acesso4,    // Vexa Acesso 4.3.0: red LED; no biometric template records
    Acesso3,    // Vexa Acesso 3.5.0: no red LED (27 and 28 refused)
    Line18,     // product line 18, firmware 4.3.0: an access-line terminal with a green LED
    Net5,       // Vexa Net 5.1.0 (the line's default): no extended list (136), no count (235)
    Net3,       // Vexa Net 3.5.0: as Net5, without red LED
    Bio6,       // Vexa Bio 6.2.1 (the line's default): 6xx module (140, 240), LN/LC records
    Bio5,       // Vexa Bio 5.4.0: classic module (120, 220), LN/LC records (131, 231)
    Bio4,       // Vexa Bio 4.3.0: classic module, emulado records (121, 221), module MDB01
    Bio4Light,  // as Bio4 with the light module MDB5360 (8-digit cards in its records)
};

// One terminal of the fleet.
struct TerminalSpec {
    int numero = 1;
    QString model = QStringLiteral("Orbita");
    RelaySetup setup = RelaySetup::Turnstile;
    ProductLine line = ProductLine::VexaAcesso;
    // Milliseconds from a release to the rotation (or from opening the urn to the card
    // falling in); negative: nobody passes unless told to.
    int passDelayMs = -1;
    // Firmware family; the product line's newest when not set.
    std::optional<FirmwareFamily> family = std::nullopt;
};

// The family a terminal of the fleet runs: its own, else its line's default.
FirmwareFamily familyOf(const TerminalSpec& terminal);
FirmwareFamily defaultFamily(ProductLine line);
ProductLine lineOf(FirmwareFamily family);
// Firmware reply of a family: line byte (14 and above is an access-line terminal),
// variation, firmware major.minor.suffix, biometric flag, module type (1: LC), then the
// module's complementary version and the operation type.
FirmwareReply firmwareReply(FirmwareFamily family);
// The reply of a product line's default family.
FirmwareReply defaultFirmware(ProductLine line);
// Whether a terminal of the family knows the command at all; one it does not know is
// refused with NACK, whatever its data. The fingerprint module's commands count only on
// a biometric family, in the variant and record form of its firmware.
bool familyKnows(FirmwareFamily family, quint8 comando);
// Model code of the family's classic fingerprint module (4 MDB01, 83 MDB5360 light).
quint8 moduleModelCode(FirmwareFamily family);
// Access-line firmware collects by count, the others by time window.
bool collectsByCount(const FirmwareReply& firmware);

QString toString(RelaySetup s);
QString toString(ProductLine l);
// Accepts the names of toString and the relay-mode numbers of the terminal table.
std::optional<RelaySetup> parseRelaySetup(const QString& text);
// Accepts "acesso", "net", "bio", "Vexa Acesso", "VexaNet", ...
std::optional<ProductLine> parseProductLine(const QString& text);
// "acesso-6", "acesso-4", "acesso-3", "line18", "net-5", "net-3", "bio-6", "bio-5",
// "bio-4", "bio-4-light".
QString toString(FirmwareFamily f);
std::optional<FirmwareFamily> parseFirmwareFamily(const QString& text);
// Every family, in the order above.
const std::array<FirmwareFamily, 10>& allFirmwareFamilies();

}  // namespace zelvar::sim
