/*
 * Tests the datagram codec against fixed bytes and against a Python model run as an external tool.
 * Byte 0 of a datagram holds the class in its top five bits and a three-bit check in its low bits.
 * Data datagrams add an encrypted payload, a sequence, a counter and a keyed CRC. The model
 * recomputes the check and the CRC on its own, so a change to the C++ encoders that the model does
 * not share shows up as a mismatch. The remaining tests pin down classification, hello and literal
 * parsing, chunk planning, big-endian integers and wrapped pings.
 */
#include "net/datagram.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/hash_host.h"
#include "foundation/stream_cipher_host.h"
#include "net/compact_set.h"
#include "tests/net/test_fabric.h"
#include "tests/support/random_bytes.h"
#include "tests/support/external_tool.h"

namespace {

using namespace ZELNet;
using zeltest::Sealed;

// Lowercase-free hex text used to compare bytes and to feed the model.
std::string Hex(const std::string& s) { return zeltest::ToHex(s.data(), s.size()); }

// Both ciphers get the same key and IV, so the receive stream starts in step with the send stream.
const std::string kIv = "q7mhwtrkzb4eLUQ&";

// An independent model of the integrity values: the check as its bit equations (bit 0 from bits 0, 3, 5 of
// every byte, bit 1 from 1, 4, 6, bit 2 from 2, 5, 7) and the keyed CRC as zlib.crc32 of secret then bytes.
// Input lines: "check <hex>" or "crc <secret hex> <datagram hex>"; one answer line each.
const char* kModel =
    "import sys, zlib\n"
    "def check(d):\n"
    "    c = [0, 0, 0]\n"
    "    for b in d:\n"
    "        bit = lambda i: (b >> i) & 1\n"
    "        c[0] ^= bit(0) ^ bit(3) ^ bit(5)\n"
    "        c[1] ^= bit(1) ^ bit(4) ^ bit(6)\n"
    "        c[2] ^= bit(2) ^ bit(5) ^ bit(7)\n"
    "    return c[0] | c[1] << 1 | c[2] << 2\n"
    "for line in sys.stdin:\n"
    "    f = line.split()\n"
    "    if f[0] == 'check':\n"
    "        print(check(bytes.fromhex(f[1]) if len(f) > 1 else b''))\n"
    "    else:\n"
    "        s, d = bytes.fromhex(f[1]), bytes.fromhex(f[2])\n"
    "        print(zlib.crc32(s + d[1:-4]) == int.from_bytes(d[-4:], 'big'),\n"
    "              int.from_bytes(d[-7:-5], 'big'), d[-5], d[0] >> 3,\n"
    "              check(bytes([d[0] & 0xF8]) + d[1:]) == d[0] & 7)\n";

// Runs the model on the input and expects exit code 0. The output is split into one line per input
// line.
std::vector<std::string> RunModel(const std::string& input) {
    const auto r = zeltest::RunPython(kModel, input);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first byte of each result is class << 3 with the check in the low three bits; the rest of
// each datagram is unchanged by SetHeader.
TEST(Datagram, ControlDatagramBytes) {
    struct Case {
        std::string datagram;
        uint8_t datagramClass;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {" RST", kRST, "1e525354"},
        {" DSC", kDISC, "5d445343"},
        {MakeZeroByteDatagram(), kCONT, "6700"},
        {MakeZeroByteDatagram(), kPROBE, "8400"},
        {MakeZeroByteDatagram(), kECHO, "8d00"},
    };
    for (Case c : cases) {
        SetHeader(c.datagram, c.datagramClass);
        EXPECT_EQ(Hex(c.datagram), c.expected);
        EXPECT_TRUE(VerifyHeaderCheck(c.datagram.data(), c.datagram.size()));
    }
    // Builders put a space in byte 0 as a placeholder for SetHeader; the flag becomes byte 1 as 01
    // or 00.
    EXPECT_EQ(Hex(MakeDisconnectRequest(true)), "2001");
    EXPECT_EQ(Hex(MakeDisconnectRequest(false)), "2000");
    // Index 7 and time 200 each take one byte: 07, c8.
    EXPECT_EQ(Hex(MakePing(7, 200)), "2007c8");
    EXPECT_EQ(Hex(MakePingAnswer(9)), "2009");
    const std::string publicValue(16, 'k');
    // A CON hello ends with the counter byte followed by 'X'; an ACK ends at the counter.
    EXPECT_EQ(MakeHello(kCON, publicValue, 3), " " + publicValue + "\x03X");
    EXPECT_EQ(MakeHello(kACK, publicValue, 3), " " + publicValue + "\x03");
    CompactSet acked;
    acked.InsertRange(1, 2);
    acked.Insert(65535);
    // Each range is written as two big-endian 16-bit bounds: 1-2 gives 0001 0002, and the single
    // 65535 gives ffff ffff.
    EXPECT_EQ(Hex(MakeAckSet(acked)), "2000010002ffffffff");
}

TEST(Datagram, HeaderCheckMatchesTheModel) {
    // The fixed seed keeps the random datagrams the same on every run.
    std::mt19937 rng(11);
    std::vector<std::string> datagrams = {"", std::string(1, '\0'), " RST", std::string(840, '\xff')};
    for (int i = 0; i < 300; ++i) datagrams.push_back(zeltest::RandomBytes(rng, 1 + rng() % 60));
    std::string input;
    for (const auto& d : datagrams) input += "check " + Hex(d) + "\n";
    const auto expected = RunModel(input);
    ASSERT_EQ(expected.size(), datagrams.size());
    for (size_t i = 0; i < datagrams.size(); ++i) {
        // The check is computed over the whole buffer as given, including byte 0, and compared as
        // decimal text with the model's answer.
        ASSERT_EQ(std::to_string(ComputeHeaderCheck(datagrams[i].data(), datagrams[i].size())), expected[i])
            << Hex(datagrams[i]);
    }
}

TEST(Datagram, OnlyTheRightCheckBitsPass) {
    std::string d = " " + std::string(16, '\x5a') + "\x01";
    SetHeader(d, kACK);
    const unsigned char good = static_cast<unsigned char>(d[0]);
    // Tries all eight check values: only the one SetHeader wrote verifies and classifies as
    // control; the rest are dropped.
    for (unsigned bits = 0; bits < 8; ++bits) {
        d[0] = static_cast<char>((good & 0xF8) | bits);
        const bool right = bits == (good & 7u);
        EXPECT_EQ(VerifyHeaderCheck(d.data(), d.size()), right) << bits;
        EXPECT_EQ(ClassifyDatagram(d.data(), d.size()).kind, right ? Arrival::kControl : Arrival::kDrop) << bits;
    }
    // Every single-bit error is seen: each bit position feeds at least one check bit.
    d[0] = static_cast<char>(good);
    // Flipping any bit of any byte, including byte 0's class and check bits, makes the check fail.
    for (size_t byte = 0; byte < d.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string e = d;
            e[byte] = static_cast<char>(e[byte] ^ (1 << bit));
            EXPECT_FALSE(VerifyHeaderCheck(e.data(), e.size())) << byte << ":" << bit;
        }
    }
}

TEST(Datagram, Classification) {
    struct Case {
        const char* what;
        std::string datagram;
        Arrival::Kind kind;
        uint8_t datagramClass;
        size_t offset;
    };
    // Byte 0 holds the outer kWRAPPNG header and byte 5 the inner header. Classification reports
    // the inner class with offset 5.
    std::string wrapped = MakeWrappedPing(4, 9, 0x1234);
    SetHeader(wrapped, kWRAPPNG);
    std::string wrappedBadInner = wrapped;
    // The outer header is sealed again, so only the inner check is wrong, and classification still
    // accepts the datagram.
    wrappedBadInner[5] = static_cast<char>(wrappedBadInner[5] ^ 7);  // wrong inner check: not looked at
    SetHeader(wrappedBadInner, kWRAPPNG);
    std::string wrappedData = wrapped;
    wrappedData[5] = static_cast<char>(kPACKET << 3);
    SetHeader(wrappedData, kWRAPPNG);
    std::string wrappedHigh = wrapped;
    wrappedHigh[5] = static_cast<char>(0xF8);
    SetHeader(wrappedHigh, kWRAPPNG);
    std::string wrappedBadOuter = wrapped;
    // Changed after SetHeader, so the outer check no longer matches.
    wrappedBadOuter[0] = static_cast<char>(wrappedBadOuter[0] ^ 1);

    std::string badCheck = Sealed(MakePing(1, 1), kPNG);
    badCheck[0] = static_cast<char>(badCheck[0] ^ 2);
    std::string reliableBadBits(8, '\0');
    // Only classes that pass the header check would be affected by these low bits; reliable
    // classes skip it.
    reliableBadBits[0] = static_cast<char>(kPACKET << 3 | 5);  // data classes are not checked by the header

    // Classes 0, 18 and 31 are dropped. A wrapped ping needs 6 bytes to reach its inner header at
    // offset 5. Reliable datagrams are accepted from 8 to 840 bytes. A lone unreliable header byte
    // is accepted.
    const std::vector<Case> cases = {
        {"empty", "", Arrival::kDrop, 0, 0},
        {"class 0", Sealed("    ", 0), Arrival::kDrop, 0, 0},
        {"class 18", Sealed("    ", 18), Arrival::kDrop, 0, 0},
        {"class 31", Sealed("    ", 31), Arrival::kDrop, 0, 0},
        {"RST", Sealed(" RST", kRST), Arrival::kControl, kRST, 0},
        {"PNG with a bad check", badCheck, Arrival::kDrop, 0, 0},
        {"SEQ", Sealed(" ", kSEQ), Arrival::kControl, kSEQ, 0},
        {"ECHO", Sealed(MakeZeroByteDatagram(), kECHO), Arrival::kControl, kECHO, 0},
        {"wrapped ping", wrapped, Arrival::kControl, kPNG, 5},
        {"wrapped ping, wrong inner check", wrappedBadInner, Arrival::kControl, kPNG, 5},
        {"wrapped data class", wrappedData, Arrival::kDrop, 0, 0},
        {"wrapped class 31", wrappedHigh, Arrival::kDrop, 0, 0},
        {"wrapped ping, bad outer check", wrappedBadOuter, Arrival::kDrop, 0, 0},
        {"wrapped ping of 5 bytes", Sealed(wrapped.substr(0, 5), kWRAPPNG), Arrival::kDrop, 0, 0},
        {"wrapped ping of 6 bytes", Sealed(wrapped.substr(0, 6), kWRAPPNG), Arrival::kControl, kPNG, 5},
        {"reliable of 7 bytes", Sealed(std::string(7, ' '), kPACKET), Arrival::kDrop, 0, 0},
        {"reliable of 8 bytes", Sealed(std::string(8, ' '), kBIGSTART), Arrival::kReliable, kBIGSTART, 0},
        {"reliable, any check bits", reliableBadBits, Arrival::kReliable, kPACKET, 0},
        {"reliable of 840 bytes", Sealed(std::string(840, ' '), kBIGEND), Arrival::kReliable, kBIGEND, 0},
        {"reliable of 841 bytes", Sealed(std::string(841, ' '), kBIGEND), Arrival::kDrop, 0, 0},
        {"unreliable header alone", std::string(1, char(kUNRELIABLE << 3)), Arrival::kUnreliable, kUNRELIABLE, 0},
    };
    for (const Case& c : cases) {
        const Arrival a = ClassifyDatagram(c.datagram.data(), c.datagram.size());
        EXPECT_EQ(a.kind, c.kind) << c.what;
        if (c.kind != Arrival::kDrop) {
            EXPECT_EQ(a.datagramClass, c.datagramClass) << c.what;
            EXPECT_EQ(a.offset, c.offset) << c.what;
        }
    }
}

TEST(Datagram, HelloAndLiteralParsing) {
    const size_t p = 16;
    const std::string v(p, '\x42');
    Hello h;
    struct Case {
        const char* what;
        std::string datagram;
        uint8_t datagramClass;
        bool accepted;
    };
    // With p = 16, a CON needs 19 bytes (header, value, counter, 'X'), and trailing bytes are
    // allowed. An ACK needs 18 bytes.
    const std::vector<Case> cases = {
        {"CON of P + 3 with X", " " + v + "\x07X", kCON, true},
        {"CON longer", " " + v + "\x07Xtrailing", kCON, true},
        {"CON of P + 2", " " + v + "\x07", kCON, false},
        {"CON ending in Y", " " + v + "\x07Y", kCON, false},
        {"ACK of P + 2", " " + v + "\x07", kACK, true},
        {"ACK of P + 1", " " + v, kACK, false},
    };
    for (const Case& c : cases) {
        h = Hello{};
        EXPECT_EQ(ParseHello(c.datagram.data(), c.datagram.size(), c.datagramClass, p, h), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(h.publicValue, v) << c.what;
            EXPECT_EQ(h.counter, 7) << c.what;
        }
    }
    // Byte 0 is skipped, and the following bytes must begin with the literal.
    EXPECT_TRUE(MatchesLiteral("\x1eRST", 4, "RST"));
    EXPECT_TRUE(MatchesLiteral("\x1eRSTmore", 8, "RST"));
    EXPECT_FALSE(MatchesLiteral("\x1eRS", 3, "RST"));
    EXPECT_FALSE(MatchesLiteral("\x1eRSX", 4, "RST"));

    struct Wish {
        std::string datagram;
        bool wants;
    };
    // Byte 1 values 1 and 0x7f ask for a reply; 0, 0x80, 0xff and a missing byte 1 do not.
    for (const Wish& w : std::vector<Wish>{{std::string("\x50\x01", 2), true},
                                           {std::string("\x50\x7f", 2), true},
                                           {std::string("\x50\x80", 2), false},
                                           {std::string("\x50\xff", 2), false},
                                           {std::string("\x50\x00", 2), false},
                                           {std::string("\x50", 1), false}}) {
        EXPECT_EQ(DisconnectWantsReply(w.datagram.data(), w.datagram.size()), w.wants) << Hex(w.datagram);
    }
}

TEST(Datagram, IntegersAreBigEndian) {
    unsigned char b[4];
    WriteU16(b, 0x1234);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(ReadU16(b), 0x1234);
    WriteU32(b, 0xA1B2C3D4);
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(b[3], 0xD4);
    EXPECT_EQ(ReadU32(b), 0xA1B2C3D4u);
    // A null pointer reads as 0.
    EXPECT_EQ(ReadU16(nullptr), 0);
    EXPECT_EQ(ReadU32(nullptr), 0u);
}

TEST(Datagram, Chunking) {
    struct Case {
        size_t length;
        std::vector<Chunk> chunks;
    };
    // Up to 800 bytes gives one kPACKET. Longer input is cut into 800-byte pieces marked
    // kBIGSTART, kBIGCONT and kBIGEND. For example, 2401 gives three full pieces and a 1-byte
    // kBIGEND. Length 0 gives no chunks.
    const std::vector<Case> cases = {
        {0, {}},
        {1, {{0, 1, kPACKET}}},
        {800, {{0, 800, kPACKET}}},
        {801, {{0, 800, kBIGSTART}, {800, 1, kBIGEND}}},
        {1600, {{0, 800, kBIGSTART}, {800, 800, kBIGEND}}},
        {2000, {{0, 800, kBIGSTART}, {800, 800, kBIGCONT}, {1600, 400, kBIGEND}}},
        {2401, {{0, 800, kBIGSTART}, {800, 800, kBIGCONT}, {1600, 800, kBIGCONT}, {2400, 1, kBIGEND}}},
    };
    for (const Case& c : cases) {
        const auto chunks = PlanChunks(c.length);
        ASSERT_EQ(chunks.size(), c.chunks.size()) << c.length;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].offset, c.chunks[i].offset) << c.length;
            EXPECT_EQ(chunks[i].size, c.chunks[i].size) << c.length;
            EXPECT_EQ(chunks[i].datagramClass, c.chunks[i].datagramClass) << c.length;
        }
    }
}

// Data datagrams: sizes, fields and keyed CRC checked by the model; the body by a receive cipher in step.
TEST(Datagram, DataDatagramsMatchTheModel) {
    std::mt19937 rng(3);
    const std::string secret = zeltest::RandomBytes(rng, 16);
    const std::string message = zeltest::RandomBytes(rng, 2801);
    Crypto::StreamCipherHostImpl sendCipher, receiveCipher;
    ASSERT_TRUE(sendCipher.SetKey(secret, kIv));
    ASSERT_TRUE(receiveCipher.SetKey(secret, kIv));
    Crypto::HashHostCRC crc;

    struct Sent {
        std::string datagram;
        uint16_t sequence;
        uint8_t datagramClass;
        std::string chunk;
    };
    std::vector<Sent> sent;
    // The 800-byte message gets 65534, the 801-byte one 65535 and 0, the 2801-byte one 1 to 4, and
    // "x" gets 5.
    uint16_t sequence = 65534;  // numbering wraps in the middle
    const uint8_t counter = 200;
    auto queue = [&](const std::string& text) {
        for (const Chunk& c : PlanChunks(text.size())) {
            Sent s{{}, sequence, c.datagramClass, text.substr(c.offset, c.size)};
            ASSERT_TRUE(MakeDataDatagram(c.datagramClass, s.chunk.data(), s.chunk.size(), sequence, counter,
                                         sendCipher, crc, secret, s.datagram));
            SetHeader(s.datagram, c.datagramClass);
            sent.push_back(s);
            ++sequence;
        }
    };
    queue(message.substr(0, 800));
    queue(message.substr(0, 801));
    queue(message);
    queue("x");
    ASSERT_EQ(sent.size(), 1u + 2u + 4u + 1u);
    // 800 data bytes become 809 bytes: 1 header, 1 inner class byte, 800, 2 sequence, 1 counter, 4
    // CRC. A 1-byte chunk becomes 10 bytes.
    EXPECT_EQ(sent[0].datagram.size(), 809u);
    EXPECT_EQ(sent[1].datagram.size(), 809u);
    EXPECT_EQ(sent[2].datagram.size(), 10u);
    EXPECT_EQ(sent.back().datagram.size(), 10u);

    std::string input;
    for (const Sent& s : sent) input += "crc " + Hex(secret) + " " + Hex(s.datagram) + "\n";
    // A retransmission after the secret changed is sealed again with the new one.
    const std::string newSecret = zeltest::RandomBytes(rng, 16);
    // sent[3] is the first chunk of the long message, with sequence 1.
    std::string resealed = sent[3].datagram;
    SealDataDatagram(resealed, crc, newSecret);
    input += "crc " + Hex(newSecret) + " " + Hex(resealed) + "\n";
    const auto expected = RunModel(input);
    ASSERT_EQ(expected.size(), sent.size() + 1);

    for (size_t i = 0; i < sent.size(); ++i) {
        const Sent& s = sent[i];
        SCOPED_TRACE(i);
        // Model line: the CRC matches, then the sequence, counter and header class, then whether
        // the check bits match.
        const std::string model = "True " + std::to_string(s.sequence) + " " + std::to_string(counter) + " " +
                                  std::to_string(s.datagramClass) + " True";
        EXPECT_EQ(expected[i], model);
        EXPECT_TRUE(VerifyDataDatagram(s.datagram.data(), s.datagram.size(), crc, secret));
        EXPECT_EQ(DataSequence(s.datagram.data(), s.datagram.size()), s.sequence);
        EXPECT_EQ(DataCounter(s.datagram.data(), s.datagram.size()), counter);
        const Arrival a = ClassifyDatagram(s.datagram.data(), s.datagram.size());
        EXPECT_EQ(a.kind, Arrival::kReliable);
        // Decrypted in order by a cipher keyed the same way: the inner class byte, then the chunk.
        std::string payload = DataPayload(s.datagram.data(), s.datagram.size());
        ASSERT_EQ(payload.size(), s.chunk.size() + 1);
        // The payload is still encrypted here, so it differs from the chunk.
        EXPECT_NE(payload.substr(1), s.chunk);
        // Payloads are decrypted in the order they were sent, which keeps the receive cipher in
        // step with the send cipher.
        ASSERT_TRUE(receiveCipher.Process(payload.data(), payload.data(), payload.size()));
        EXPECT_EQ(InnerClass(payload), s.datagramClass);
        EXPECT_EQ(payload.substr(1), s.chunk);
    }
    // The first chunk of the long message; the header is set again when it is sent.
    EXPECT_EQ(expected.back().substr(0, 12), "True 1 200 7");
    EXPECT_TRUE(VerifyDataDatagram(resealed.data(), resealed.size(), crc, newSecret));
    EXPECT_FALSE(VerifyDataDatagram(resealed.data(), resealed.size(), crc, secret));

    // Any changed byte after the header breaks the keyed CRC.
    const std::string& d = sent.back().datagram;
    // Starts at byte 1 because the CRC covers everything from byte 1 up to the CRC itself.
    for (size_t i = 1; i < d.size(); ++i) {
        std::string e = d;
        e[i] = static_cast<char>(e[i] ^ 0x10);
        EXPECT_FALSE(VerifyDataDatagram(e.data(), e.size(), crc, secret)) << i;
    }
    // A length of 7 is too short to verify.
    EXPECT_FALSE(VerifyDataDatagram(d.data(), 7, crc, secret));
}

TEST(Datagram, UnkeyedCipherBuildsNothing) {
    Crypto::StreamCipherHostImpl unkeyed;
    Crypto::HashHostCRC crc;
    std::string out = "old";
    // An unkeyed cipher makes building fail, and the output string is cleared.
    EXPECT_FALSE(MakeDataDatagram(kPACKET, "abc", 3, 0, 1, unkeyed, crc, "secret", out));
    EXPECT_TRUE(out.empty());
}

TEST(Datagram, InnerClassOfPayloads) {
    // The class is read from the top five bits of payload byte 0, ignoring the low three. Empty
    // input, class 18 and class 31 all give 0.
    EXPECT_EQ(InnerClass(""), 0);
    EXPECT_EQ(InnerClass(std::string(1, char(kPACKET << 3))), kPACKET);
    EXPECT_EQ(InnerClass(std::string(1, char(kBIGEND << 3 | 7))), kBIGEND);
    EXPECT_EQ(InnerClass(std::string(1, char(18 << 3))), 0);
    EXPECT_EQ(InnerClass(std::string(1, char(0xF8))), 0);
}

TEST(Datagram, WrappedPingBytes) {
    for (int i = 0; i < 200; ++i) {
        const uint32_t random = WrappedPingRandom();
        // Bounded to 15 bits.
        ASSERT_LE(random, 0x7FFFu);
        const std::string d = MakeWrappedPing(0x33, static_cast<uint8_t>(i), random);
        ASSERT_EQ(d.size(), 8u);
        ASSERT_EQ(d[1], 0);  // a 15-bit value leaves the first two bytes zero
        ASSERT_EQ(d[2], 0);
        // The random value is written big-endian in bytes 1 to 4; the first and second arguments
        // go to bytes 6 and 7.
        ASSERT_EQ(ReadU32(&d[1]), random);
    }
    std::string d = MakeWrappedPing(0x33, 0x81, 0x1234);
    SetHeader(d, kWRAPPNG);
    EXPECT_EQ(Hex(d.substr(1, 4)), "00001234");
    EXPECT_EQ(d[6], 0x33);
    EXPECT_EQ(static_cast<unsigned char>(d[7]), 0x81);
    // The inner header is the ping class with the check of the two bytes after it; the outer check covers all.
    std::string outerCleared = d;
    outerCleared[0] = static_cast<char>(outerCleared[0] & 0xF8);
    // The inner header at byte 5 carries the check of bytes 6 and 7. The outer check is computed
    // over the whole datagram with byte 0's check bits cleared.
    const auto expected = RunModel("check " + Hex(d.substr(6)) + "\ncheck " + Hex(outerCleared) + "\n");
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(d[5]), (kPNG << 3) | std::stoi(expected[0]));
    EXPECT_EQ(static_cast<unsigned char>(d[0]), (kWRAPPNG << 3) | std::stoi(expected[1]));
}

}  // namespace
