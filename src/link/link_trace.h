#pragma once

#include <QSet>
#include <QString>

#include <optional>

#include "link/wire_codec.h"

// The link trace for installers: one line per frame to or from a terminal, like a packet
// capture. It prints under zelvar.link.frames at debug level, which is off by default, and
// only for the terminals its filter covers.
namespace zelvar {

// The terminals whose frames are traced.
class LinkTraceFilter {
  public:
    static LinkTraceFilter all();
    static LinkTraceFilter none() { return {}; }
    // "7,12" (numbers, separated by commas or blanks), "all" or "todos", or empty (none).
    // Nothing when an item is neither.
    static std::optional<LinkTraceFilter> parse(const QString& text);

    bool covers(int numero) const { return all_ || numeros_.contains(numero); }
    bool isEmpty() const { return !all_ && numeros_.isEmpty(); }

  private:
    bool all_ = false;
    QSet<int> numeros_;
};

enum class FrameDirection { ToTerminal, FromTerminal };

// Longest data block shown in hex; a longer one is cut (its whole length is on the line).
inline constexpr int kTraceMaxBytes = 256;

// "Vexa 7 -> COMMAND #3 cmd 26 CMD_PING_ONLINE send pkt 0 len 0": the frame type and
// sequence, the command byte and its name, and the data block with its length in hex.
QString describeFrame(FrameDirection direction, int numero, const WireFrame& frame);

}  // namespace zelvar
