/*
 * Tests the message base class and its scrambler: the scrambling stream against a model and golden
 * bytes, header and seed framing, and every field reader and writer through FieldPacket. It also
 * covers the variable-length integer form, the errors decoding raises, length-prefixed framing and
 * copies. Most cases encode with a callback, compare the hex, then decode the bytes back with a
 * matching reader, because decoding checks that every byte was read.
 */
#include "protocol/packet.h"
#include "protocol/room_ping.h"
#include "protocol/scrambler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/protocol/field_packet.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiretest::FieldPacket;

// Decodes bytes as a FieldPacket with the given reader and returns the what() of the exception it throws,
// or "" when it decodes.
std::string DecodeError(const std::string& bytes, std::function<void(FieldPacket&)> read, bool scramble = true,
                        bool prefixed = false) {
    // Runs read inside Decode and reports the message of the first Packet::Exception. Every
    // decoding error in these tests is expected to carry no detail.
    FieldPacket packet(bytes, prefixed, scramble);
    packet.read = std::move(read);
    try {
        packet.Decode();
    } catch (const Packet::Exception& e) {
        EXPECT_EQ(e.detail, "");
        return e.what;
    }
    return "";
}

TEST(Scrambler, ModelAgreesWithTheGoldenStreamAndTheLibrary) {
    // The stream of seed 0, as a packet of eight zero bytes shows it.
    const std::vector<int> golden = {0x05, 0x72, 0x87, 0x84, 0xA9, 0x36, 0x6B, 0x88};
    EXPECT_EQ(wiremodel::Stream(0, 8), golden);

    // A body of eight zeros shows the raw stream. The header stays plain, the body becomes the
    // stream's first eight bytes, and the seed byte 00 comes last.
    FieldPacket zeros(0x42, true);
    zeros.UseSeed(0x00);
    zeros.write = [](FieldPacket& p) { p.WriteZeros(8); };
    EXPECT_EQ(Hex(zeros.Encode(false)), "0542" "05728784a9366b88" "00");

    // Every seed and a long buffer: the library's scrambling is the model's, and undoes itself.
    std::string plain;
    // 300 bytes of varied values, so each seed's stream runs far past the eight golden bytes.
    for (int i = 0; i < 300; ++i) plain.push_back(static_cast<char>(i * 7));
    for (int seed = 0; seed < 256; ++seed) {
        std::string bytes = plain;
        Packet::Scramble(bytes, static_cast<uint8_t>(seed));
        ASSERT_EQ(bytes, wiremodel::Scrambled(plain, seed)) << seed;
        // Unscrambling takes the seed from the last byte and removes it, which gives back the
        // plain bytes.
        ASSERT_TRUE(Packet::Unscramble(bytes));
        ASSERT_EQ(bytes, plain) << seed;
    }
}

TEST(Scrambler, ShortBuffersNeitherUnderflowNorChange) {
    std::string empty;
    // An empty buffer has no seed, so it is refused and left untouched.
    EXPECT_FALSE(Packet::Unscramble(empty));
    EXPECT_TRUE(empty.empty());

    std::string one = Bytes({0x77});
    EXPECT_TRUE(Packet::Unscramble(one));  // only the seed: nothing left to unscramble
    EXPECT_TRUE(one.empty());

    std::string three = Bytes({0x05, 0x92, 0x00});
    // The seed 00 comes off, and the two header bytes stay as they were.
    EXPECT_TRUE(Packet::Unscramble(three));
    EXPECT_EQ(Hex(three), "0592");

    std::string header = Bytes({0x05, 0x92});
    // Scrambling only a header appends the seed and changes nothing else.
    Packet::Scramble(header, 0x33);
    EXPECT_EQ(Hex(header), "059233");
}

TEST(PacketBase, RoomPingGoldenBytesWithBothSeeds) {
    const struct {
        uint8_t seed;
        std::string bytes;
    } cases[] = {{0x00, Bytes({0x05, 0x92, 0x04, 0x70, 0x00})}, {0xA7, Bytes({0x05, 0x92, 0xA5, 0xCB, 0xA7})}};
    const std::string plain = Bytes({0x05, 0x92, 0x01, 0x02});
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(wiremodel::Scrambled(plain, c.seed)), Hex(c.bytes));
        Packet::RoomPing ping;
        ping.game_player_id = 1;
        ping.wend_room_id = 2;
        ping.UseSeed(c.seed);
        EXPECT_EQ(Hex(ping.Encode(false)), Hex(c.bytes));

        Packet::RoomPing decoded(c.bytes);
        EXPECT_EQ(decoded.game_player_id, 1u);
        EXPECT_EQ(decoded.wend_room_id, 2u);
        EXPECT_EQ(decoded.GetType(), 0x92);
        EXPECT_EQ(decoded.GetVersion(), 5);
        EXPECT_EQ(Hex(decoded.GetBuffer()), Hex(plain));  // unscrambled in place, seed removed
    }
}

TEST(PacketBase, RandomSeedsDecodeAndEncodeAgainRebuilds) {
    Packet::RoomPing ping;
    ping.game_player_id = 123456789012ull;
    ping.wend_room_id = 77;
    for (int i = 0; i < 50; ++i) {
        // Without UseSeed, each Encode picks its own seed, yet every encoding must decode to the
        // same fields.
        const std::string bytes = ping.Encode(false);
        // Two header bytes, the player ID's variable-length bytes, one byte for 77 and one seed
        // byte.
        ASSERT_EQ(bytes.size(), 2 + wiremodel::VarUInt(123456789012ull).size() + 1 + 1);
        Packet::RoomPing decoded(bytes);
        ASSERT_EQ(decoded.game_player_id, ping.game_player_id);
        ASSERT_EQ(decoded.wend_room_id, 77u);
    }
}

TEST(PacketBase, UnscrambledTypeHasNoSeedByte) {
    // Built with scrambling off, so the body follows the header directly and no seed byte is
    // added.
    FieldPacket ping(0x19, false);
    ping.write = [](FieldPacket& p) { p.WriteU16(0xBEEF); };
    EXPECT_EQ(Hex(ping.Encode(false)), "0519beef");

    uint16_t value = 0;
    FieldPacket back(std::string(ping.GetBuffer()), false, false);
    back.read = [&](FieldPacket& p) { value = p.ReadU16(); };
    back.Decode();
    EXPECT_EQ(value, 0xBEEF);
}

// Groups of seven bits are written most significant first, with the top bit set on every byte but
// the last; 300 is 2*128 + 44, so it becomes 0x82 then 0x2C. 0xFFFFFFFF needs five bytes, the
// first holding only its top four bits, and 64-bit values need up to ten.
TEST(PacketBase, VariableLengthIntegerTable) {
    const struct {
        uint64_t value;
        bool wide;  // written with the 64-bit writer
        std::string bytes;
    } table[] = {
        {0, false, Bytes({0x00})},
        {127, false, Bytes({0x7F})},
        {128, false, Bytes({0x81, 0x00})},
        {300, false, Bytes({0x82, 0x2C})},
        {1u << 28, false, Bytes({0x81, 0x80, 0x80, 0x80, 0x00})},
        {0xFFFFFFFFu, false, Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F})},
        {~uint64_t{0}, true, Bytes({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {uint64_t{1} << 63, true, Bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {300, true, Bytes({0x82, 0x2C})},
    };
    for (const auto& row : table) {
        EXPECT_EQ(Hex(wiremodel::VarUInt(row.value)), Hex(row.bytes)) << row.value;
        FieldPacket packet(0x19, false);
        packet.write = [&](FieldPacket& p) {
            if (row.wide) {
                p.WriteVarUInt64(row.value);
            } else {
                p.WriteVarUInt32(static_cast<uint32_t>(row.value));
            }
        };
        const std::string bytes = packet.Encode(false);
        // substr(2) drops the version and type bytes; with scrambling off, nothing follows the
        // value.
        EXPECT_EQ(Hex(bytes.substr(2)), Hex(row.bytes)) << row.value;

        uint64_t read = 0;
        FieldPacket back(bytes, false, false);
        // Each row is read back with the reader that matches its writer's width.
        back.read = [&](FieldPacket& p) { read = row.wide ? p.ReadVarUInt64() : p.ReadVarUInt32(); };
        back.Decode();
        EXPECT_EQ(read, row.value);
    }
}

// Fixed-width integers and floats go out most significant byte first. A string is a count followed
// by its bytes, so an embedded NUL survives: "a\0b" is 03 61 00 62.
TEST(PacketBase, FixedWidthFieldsAndFloatsAreBigEndian) {
    FieldPacket packet(0x19, false);
    packet.write = [](FieldPacket& p) {
        p.WriteU8(0xAB);
        p.WriteBool(true);
        p.WriteBool(false);
        p.WriteI16(-2);
        p.WriteU32(0x01020304);
        p.WriteI32(-1);
        p.WriteU64(0x1122334455667788ull);
        p.WriteFloat(1.0f);
        p.WriteFloat(-2.0f);
        p.WriteString(std::string("a\0b", 3));
    };
    const std::string bytes = packet.Encode(false);
    EXPECT_EQ(Hex(bytes), "0519" "ab" "01" "00" "fffe" "01020304" "ffffffff" "1122334455667788" "3f800000"
                          "c0000000" "03610062");

    FieldPacket back(bytes, false, false);
    back.read = [](FieldPacket& p) {
        // The 0xAB byte, written unsigned, reads back signed as -85.
        EXPECT_EQ(p.ReadI8(), static_cast<int8_t>(0xAB));
        EXPECT_TRUE(p.ReadBool());
        EXPECT_FALSE(p.ReadBool());
        EXPECT_EQ(p.ReadI16(), -2);
        EXPECT_EQ(p.ReadU32(), 0x01020304u);
        EXPECT_EQ(p.ReadI32(), -1);
        EXPECT_EQ(p.ReadU64(), 0x1122334455667788ull);
        EXPECT_EQ(p.ReadFloat(), 1.0f);
        EXPECT_EQ(p.ReadFloat(), -2.0f);
        EXPECT_EQ(p.ReadString(), std::string("a\0b", 3));
    };
    back.Decode();

    // Any non-zero byte reads as true.
    EXPECT_EQ(DecodeError(Bytes({0x05, 0x19, 0x7F}), [](FieldPacket& p) { EXPECT_TRUE(p.ReadBool()); }, false), "");
}

TEST(PacketBase, BytesIntoSkipAndZeros) {
    FieldPacket packet(0x19, false);
    packet.write = [](FieldPacket& p) {
        p.WriteBytes("xyz", 3);
        p.WriteZeros(2);
        p.WriteU8(9);
    };
    FieldPacket back(packet.Encode(false), false, false);
    back.read = [](FieldPacket& p) {
        // Reads need not follow write boundaries: the three bytes written together are read as two
        // and then one, and Skip passes over the two zeros.
        EXPECT_EQ(p.ReadBytes(2), (std::vector<uint8_t>{'x', 'y'}));
        char c = 0;
        p.ReadInto(&c, 1);
        EXPECT_EQ(c, 'z');
        p.Skip(2);
        EXPECT_EQ(p.ReadU8(), 9);
    };
    back.Decode();
}

TEST(PacketBase, PeekTypeAndVersion) {
    const struct {
        std::string bytes;
        bool prefixed;
        uint8_t type;
        uint8_t version;
    } table[] = {
        {"", false, 0, 0},
        {Bytes({0x05}), false, 0, 0x05},
        {Bytes({0x05, 0x82}), false, 0x82, 0x05},
        {Bytes({0x05, 0x82, 0x11}), false, 0x82, 0x05},
        {Bytes({0x2C, 0x01}), true, 0, 0},
        {Bytes({0x2C, 0x01, 0x05}), true, 0, 0x05},
        {Bytes({0x2C, 0x01, 0x05, 0x84}), true, 0x84, 0x05},
    };
    for (const auto& row : table) {
        // The peeks give 0 for a missing byte instead of failing. In prefixed mode, both look two
        // bytes further in, past the length.
        EXPECT_EQ(Packet::Packet::PeekType(row.bytes, row.prefixed), row.type) << Hex(row.bytes);
        EXPECT_EQ(Packet::Packet::PeekVersion(row.bytes, row.prefixed), row.version) << Hex(row.bytes);
    }
}

TEST(PacketBase, DecodingErrors) {
    const auto readU8 = [](FieldPacket& p) { p.ReadU8(); };
    const auto readNothing = [](FieldPacket&) {};
    const auto readString = [](FieldPacket& p) { p.ReadString(); };
    const auto readVar = [](FieldPacket& p) { p.ReadVarUInt32(); };
    const auto readBytes = [](FieldPacket& p) { p.ReadBytes(0xFFFFFFFFu); };
    const auto readU64 = [](FieldPacket& p) { p.ReadU64(); };
    // Counts that would run past the end end in End of data. Examples are a string count of
    // 0xFFFFFFFF or ReadBytes(0xFFFFFFFF) with one byte left, and likewise a variable integer
    // whose final byte, the one without the top bit, never arrives.
    const struct {
        const char* name;
        std::string bytes;
        std::function<void(FieldPacket&)> read;
        bool scramble;
        const char* what;
    } table[] = {
        {"empty datagram", "", readNothing, false, "End of data"},
        {"one byte", Bytes({0x05}), readNothing, true, "End of data"},
        // The type byte is taken as the seed and removed.
        {"scrambled header only, with a field", Bytes({0x05, 0x92}), readU8, true, "End of data"},
        {"scrambled header only, no fields", Bytes({0x05, 0x92}), readNothing, true, "Extra data"},
        {"version 4", wiremodel::Scrambled(Bytes({0x04, 0x92, 0x01}), 9), readU8, true, "Unsupported version"},
        {"extra byte before the seed", wiremodel::Scrambled(Bytes({0x05, 0x92, 0x01, 0x02}), 9), readU8, true,
         "Extra data"},
        {"extra byte at the end", Bytes({0x05, 0x19, 0x01, 0x02}), readU8, false, "Extra data"},
        {"string count past the end", Bytes({0x05, 0x19, 0x05, 'a', 'b'}), readString, false, "End of data"},
        {"string count near 2^32", Bytes({0x05, 0x19, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}), readString, false,
         "End of data"},
        {"variable integer without its last byte", Bytes({0x05, 0x19, 0x80, 0x80, 0x80}), readVar, false,
         "End of data"},
        {"byte count near 2^32", Bytes({0x05, 0x19, 0x01}), readBytes, false, "End of data"},
        {"64-bit field cut short", Bytes({0x05, 0x19, 1, 2, 3, 4, 5, 6, 7}), readU64, false, "End of data"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(DecodeError(row.bytes, row.read, row.scramble), row.what) << row.name;
    }
}

TEST(PacketBase, OverlongVariableIntegersKeepTheLowBits) {
    // Six groups: the bits above 32 fall off.
    uint32_t value = 0;
    // The groups are 0x7F, 0x01, 0x00, 0x00, 0x00 and 0x05. The 0x7F lands at bit 35 and above and
    // is dropped, 0x01 lands at bit 28, and 5 stays at the bottom.
    EXPECT_EQ(DecodeError(Bytes({0x05, 0x19, 0xFF, 0x81, 0x80, 0x80, 0x80, 0x05}),
                          [&](FieldPacket& p) { value = p.ReadVarUInt32(); }, false),
              "");
    EXPECT_EQ(value, (1u << 28) + 5);
}

TEST(PacketBase, EncodingChecksTheVersionFirst) {
    FieldPacket packet(0x19, false);
    bool wrote = false;
    packet.write = [&](FieldPacket&) { wrote = true; };
    // Encode must refuse version 4 with UnsupportedVersion before the write callback runs, so
    // wrote stays false.
    packet.SetVersion(4);
    try {
        packet.Encode(false);
        FAIL() << "encoded a version-4 message";
    } catch (const Packet::UnsupportedVersion& e) {
        EXPECT_EQ(e.what, "Unsupported version");
    }
    EXPECT_FALSE(wrote);
}

TEST(PacketBase, PrefixedFraming) {
    FieldPacket packet(0x81, true);  // a scrambled type, but the prefixed mode never scrambles
    packet.write = [](FieldPacket& p) {
        for (int i = 0; i < 298; ++i) p.WriteU8(static_cast<uint8_t>(i));
    };
    // Two prefix bytes, two header bytes and 298 body bytes make 302, with no seed byte. The
    // prefix 2C 01 is 300 written low byte first, the count of bytes after it.
    const std::string bytes = packet.Encode(true);
    ASSERT_EQ(bytes.size(), 302u);
    EXPECT_EQ(Hex(bytes.substr(0, 6)), "2c0105810001");
    EXPECT_EQ(Packet::Packet::PeekType(bytes, true), 0x81);

    // A wrong prefix value goes unnoticed.
    std::string wrong = bytes;
    wrong[0] = 0x00;
    wrong[1] = 0x7F;
    int count = 0;
    // Every one of the 298 body bytes must still read back in its place, so count reaches 298.
    FieldPacket back(wrong, true, true);
    back.read = [&](FieldPacket& p) {
        for (int i = 0; i < 298; ++i) count += p.ReadU8() == static_cast<uint8_t>(i);
    };
    back.Decode();
    EXPECT_EQ(count, 298);
}

TEST(PacketBase, CopiesCarryTheirOwnBuffer) {
    Packet::RoomPing ping;
    ping.game_player_id = 5;
    ping.UseSeed(1);
    const std::string first = ping.Encode(false);
    // The copy keeps the bytes of the first encoding after the original re-encodes with another
    // ID.
    Packet::RoomPing copy = ping;
    ping.game_player_id = 6;
    ping.Encode(false);
    EXPECT_EQ(copy.GetBuffer(), first);
    EXPECT_NE(ping.GetBuffer(), first);
}

TEST(PacketBase, ToStringIsSummaryThenDetail) {
    FieldPacket packet(0x19, false);
    // ToString joins Summary and Detail with nothing between them, so FieldPacket's Detail
    // supplies its own leading space.
    EXPECT_EQ(packet.ToString(), "FIELDS more");
}

}  // namespace
