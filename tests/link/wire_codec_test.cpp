/*
 * Checks the wire format between server and terminals from three sides: frames rebuilt from a byte
 * stream, payloads decoded field by field, and the secrets derived for a session. Valid input
 * comes mostly from the encoders, so those cases prove that both directions agree; malformed input
 * is built by hand, since it has to say things the encoders would not. Decoders are created per
 * test or per case, because a failed one keeps its error.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QSet>

#include "link/wire_codec.h"

namespace zelvar {
namespace {

// Builds the 12 bytes that come before a payload: "ZV", one version byte, one type byte, then seq
// and length as 32-bit big-endian numbers. A length of 5 becomes 00 00 00 05. Nothing ties length
// to what follows, so a case can announce more than it sends.
QByteArray header(char type, quint32 seq, quint32 length, char version = 1) {
    QByteArray h("ZV");
    h.append(version);
    h.append(type);
    for (quint32 v : {seq, length})
        for (int shift = 24; shift >= 0; shift -= 8)
            h.append(static_cast<char>((v >> shift) & 0xff));
    return h;
}

TEST(WireCodec, RoundTripsFramesFedOneByteAtATime) {
    const QByteArray block(kWireMaxData, '\x5a');
    // The three frames cover a payload with a full data block, an empty payload, and a sequence
    // number close to the 32-bit limit, which would change if it passed through a signed or
    // narrower field.
    const WireFrame frames[] = {
        {kWireVersion, WireType::Command, 1, encodeCommand({CommandKind::Send, 136, 1, 0, block})},
        {kWireVersion, WireType::Welcome, 0, {}},
        {kWireVersion, WireType::Ticket, 0xfffffffe, encodeTicket({true, QByteArray(16, 7)})},
    };
    QByteArray stream;
    for (const auto& f : frames) stream += encodeFrame(f);

    WireDecoder decoder;
    QList<WireFrame> got;
    for (char byte : stream) {
        // Feeding single bytes makes each field boundary fall between two calls. The inner loop
        // drains the decoder after each byte, so a frame has to appear as soon as its last byte is
        // in.
        decoder.feed(QByteArray(1, byte));
        WireFrame f;
        while (decoder.next(f) == WireDecoder::Status::Frame) got.append(f);
    }
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].type, frames[i].type);
        EXPECT_EQ(got[i].seq, frames[i].seq);
        EXPECT_EQ(got[i].payload, frames[i].payload);
    }
    EXPECT_EQ(decoder.buffered(), 0);
    const auto command = decodeCommand(got[0].payload);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->comando, 136);
    EXPECT_EQ(command->numeroPacote, 1);
    EXPECT_EQ(command->pacote, block);
}

TEST(WireCodec, DecoderOnTruncatedAndGarbageInput) {
    struct Case {
        const char* name;
        QByteArray bytes;
        WireDecoder::Status expected;
    };
    // The oversized cases send a bare header, so the refusal has to come from the announced
    // length, before any payload is buffered. Data and ticket payloads carry one byte ahead of
    // their content, which makes the maximum plus 2 one byte too long. A length equal to
    // kWireMaxPayload is still accepted and waits for its bytes.
    const Case cases[] = {
        {"empty", {}, WireDecoder::Status::NeedMore},
        {"magic only", "ZV", WireDecoder::Status::NeedMore},
        {"header cut", header(11, 1, 1).left(11), WireDecoder::Status::NeedMore},
        {"payload cut", header(13, 1, 5) + "abc", WireDecoder::Status::NeedMore},
        {"wrong first byte", "GET / HTTP/1.1\r\n", WireDecoder::Status::Error},
        {"wrong second byte", "Zx", WireDecoder::Status::Error},
        {"unknown type", header(99, 1, 0), WireDecoder::Status::Error},
        {"oversized data", header(13, 1, kWireMaxData + 2), WireDecoder::Status::Error},
        {"huge length", header(10, 1, 0xffffffff), WireDecoder::Status::Error},
        {"ack too long", header(11, 1, 2), WireDecoder::Status::Error},
        {"ticket too long", header(20, 1, kWireMaxTicket + 2), WireDecoder::Status::Error},
        {"largest command", header(10, 1, kWireMaxPayload), WireDecoder::Status::NeedMore},
        {"other version still framed", header(3, 0, 0, 9), WireDecoder::Status::Frame},
    };
    for (const auto& c : cases) {
        WireDecoder decoder;
        decoder.feed(c.bytes);
        WireFrame f;
        EXPECT_EQ(decoder.next(f), c.expected) << c.name;
        if (c.expected == WireDecoder::Status::Error) {
            EXPECT_FALSE(decoder.error().isEmpty()) << c.name;
            // An error is final for the decoder: even a well-formed frame fed afterwards must not
            // bring it back, because the start of the next frame can no longer be known.
            decoder.feed(encodeFrame({kWireVersion, WireType::Welcome, 0, {}}));
            EXPECT_EQ(decoder.next(f), WireDecoder::Status::Error) << c.name << " recovered";
        }
    }
}

TEST(WireCodec, PayloadDecodersRejectBadFields) {
    const QByteArray proof(kWireProofSize, 1);
    const QByteArray nonce(kWireNonceSize, 9);
    EXPECT_TRUE(decodeHello(encodeHello({42, {}, {}})));
    EXPECT_EQ(decodeHello(encodeHello({42, proof, {}}))->proof, proof);
    // The second argument is the protocol version. Version 2 requires the nonce but lets the proof
    // be empty; version 1 refuses a nonce.
    EXPECT_EQ(decodeHello(encodeHello({42, proof, nonce}), 2)->nonce, nonce);
    EXPECT_EQ(decodeHello(encodeHello({42, {}, nonce}), 2)->proof, QByteArray());
    EXPECT_FALSE(decodeHello(encodeHello({42, proof, {}}), 2));  // version 2 without its nonce
    EXPECT_FALSE(decodeHello(encodeHello({42, proof, nonce}), 1));
    EXPECT_FALSE(decodeHello(encodeHello({42, QByteArray(5, 1), {}})));
    EXPECT_FALSE(decodeHello(QByteArray::fromHex("8000000000")));  // negative number
    EXPECT_FALSE(decodeHello(QByteArray::fromHex("00000001")));    // cut

    EXPECT_FALSE(decodeCommand(QByteArray::fromHex("02d90000000006")));    // unknown kind
    EXPECT_FALSE(decodeCommand(QByteArray::fromHex("01d9000000000600")));  // receive + data
    EXPECT_FALSE(decodeCommand(QByteArray::fromHex("01d90000030000")));    // reply too big
    // Seven bytes form a complete receive command: 01 is the kind, d9 the command, and the final
    // 06 ends the reply size. The refused inputs above each differ from it in one respect.
    EXPECT_EQ(decodeCommand(QByteArray::fromHex("01d90000000006"))->tamanhoResposta, 6u);

    EXPECT_FALSE(decodeReply(WireType::Ack, QByteArray::fromHex("1a00")));
    EXPECT_FALSE(decodeReply(WireType::Data, {}));
    // The first byte, fa, names the command being answered and is not part of the data.
    EXPECT_EQ(decodeReply(WireType::Data, QByteArray::fromHex("fa0102"))->data,
              QByteArray::fromHex("0102"));

    EXPECT_FALSE(decodeTicket(QByteArray::fromHex("00")));    // no ticket bytes
    EXPECT_FALSE(decodeTicket(QByteArray::fromHex("0201")));  // bad flag
    EXPECT_TRUE(decodeTicket(QByteArray::fromHex("0101"))->answerAck);
}

// Every secret of a session depends on the key, both nonces and the number, and the four
// are distinct: a proof is never a session key, one direction's key never the other's.
TEST(WireCodec, SessionSecretsDependOnKeyBothNoncesAndNumber) {
    const QByteArray server(kWireNonceSize, 3), terminal(kWireNonceSize, 5);
    const SessionSecrets s = deriveSession("segredo", server, terminal, 7);
    const QList<QByteArray> all = {s.terminalProof, s.serverProof, s.toTerminalKey, s.toServerKey};
    for (const QByteArray& x : all) EXPECT_EQ(x.size(), kWireProofSize);
    // A set drops duplicates, so a size of 4 proves that no two secrets are equal.
    EXPECT_EQ(QSet<QByteArray>(all.begin(), all.end()).size(), 4);
    EXPECT_EQ(deriveSession("segredo", server, terminal, 7).toServerKey, s.toServerKey);
    // Each entry changes one input, except the swapped pair, which would give equal secrets if the
    // derivation treated the two nonces symmetrically.
    const SessionSecrets others[] = {
        deriveSession("segredo2", server, terminal, 7),
        deriveSession("segredo", QByteArray(kWireNonceSize, 4), terminal, 7),
        deriveSession("segredo", server, QByteArray(kWireNonceSize, 4), 7),
        deriveSession("segredo", terminal, server, 7),  // the nonces swapped
        deriveSession("segredo", server, terminal, 8),
    };
    for (const SessionSecrets& o : others) {
        EXPECT_NE(o.terminalProof, s.terminalProof);
        EXPECT_NE(o.serverProof, s.serverProof);
        EXPECT_NE(o.toTerminalKey, s.toTerminalKey);
        EXPECT_NE(o.toServerKey, s.toServerKey);
    }
}

}  // namespace
}  // namespace zelvar
