// The frame decoder of the terminal link and the payload decoders behind it, fed what a
// hostile peer could send, cut into pieces at arbitrary places.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/wire_codec.h"

using namespace zelvar;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void decodePayload(const WireFrame& frame) {
    switch (frame.type) {
        case WireType::Hello:
            if (const auto h = decodeHello(frame.payload, frame.version))
                check(encodeHello(*h) == frame.payload);
            break;
        case WireType::Refuse:
            (void)decodeRefuse(frame.payload);
            break;
        case WireType::Command:
            if (const auto c = decodeCommand(frame.payload))
                check(encodeCommand(*c) == frame.payload);
            break;
        case WireType::Ack:
        case WireType::Nack:
        case WireType::Data:
            if (const auto r = decodeReply(frame.type, frame.payload))
                check(encodeReply(*r) == frame.payload);
            break;
        case WireType::Ticket:
            if (const auto t = decodeTicket(frame.payload))
                check(encodeTicket(*t) == frame.payload);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the piece size, the second whether the peer is identified
    // and, if so, whether its frames are sealed.
    const size_t piece = 1 + data[0] % 64;
    const bool identifying = data[1] & 1;
    const bool sealed = !identifying && (data[1] & 2);
    data += 2;
    size -= 2;
    WireDecoder decoder;
    if (identifying) decoder.restrict({WireType::Hello}, kWireMaxHello);
    if (sealed) decoder.expectSeal(kWireSealSize);
    FrameOpener opener(QByteArrayLiteral("fuzz session key"));
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        decoder.feed(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n)));
        WireFrame frame;
        for (;;) {
            const auto status = decoder.next(frame);
            if (status == WireDecoder::Status::NeedMore) break;
            if (status == WireDecoder::Status::Error) return 0;
            check(frame.payload.size() <= kWireMaxPayload + (sealed ? kWireSealSize : 0));
            check(!identifying || frame.type == WireType::Hello);
            if (sealed) {
                // Nobody without the key makes a frame that opens.
                const WireFrame before = frame;
                check(opener.open(frame) != FrameOpener::Verdict::Ok);
                check(frame.payload == before.payload);
            }
            decodePayload(frame);
            // What the decoder took is what the encoder makes of it.
            check(encodeFrame(frame).size() == kWireHeaderSize + frame.payload.size());
        }
        check(decoder.buffered() <=
              kWireHeaderSize + kWireMaxPayload + kWireSealSize + qsizetype(piece));
    }
    return 0;
}
