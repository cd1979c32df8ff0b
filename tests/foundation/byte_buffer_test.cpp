/*
 * Tests the big-endian writers and BBReader. Variable-length integers are written most significant
 * 7-bit group first, with the top bit marking that another group follows. Fixed-width values,
 * floats, length-prefixed strings and NUL-terminated strings are checked against exact bytes and
 * read back. Reads that run past the end must throw BB_EndOfData, and fixed-size reads must leave
 * the cursor where it was. Truncation and random-byte tests check that the reader's only failures
 * are the BB_Exception family.
 */
#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/support/external_tool.h"

namespace {

// Builds a byte string from small integers, keeping only the low eight bits of each.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

using zeltest::ToHex;

TEST(ByteBuffer, VariableLengthVectors) {
    // Each value is split into 7-bit groups, high group first: 300 = 2 × 128 + 44 gives 0x82
    // (continuation bit plus 2) then 0x2C.
    const struct {
        uint64_t value;
        std::string bytes;
    } vectors32[] = {
        {0, Bytes({0x00})},
        {127, Bytes({0x7F})},
        {128, Bytes({0x81, 0x00})},
        {300, Bytes({0x82, 0x2C})},
        {16383, Bytes({0xFF, 0x7F})},
        {16384, Bytes({0x81, 0x80, 0x00})},
        {0x0FFFFFFF, Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
        {0x10000000, Bytes({0x81, 0x80, 0x80, 0x80, 0x00})},
        {0xFFFFFFFF, Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (const auto& v : vectors32) {
        std::string out;
        writeVarUInt32(out, static_cast<uint32_t>(v.value));
        EXPECT_EQ(ToHex(out), ToHex(v.bytes)) << v.value;
        // The reader must take exactly the encoded bytes, leaving the cursor at the end.
        BBReader reader(v.bytes);
        EXPECT_EQ(reader.readVarUInt32(), v.value);
        EXPECT_EQ(reader.cursor(), v.bytes.size());
        // The 64-bit form of a value that fits in 32 bits is the same.
        out.clear();
        // A value that fits in 32 bits gets the same bytes from the 64-bit writer.
        writeVarUInt64(out, v.value);
        EXPECT_EQ(ToHex(out), ToHex(v.bytes)) << v.value;
    }

    // 1 << 32 needs 33 bits: a high group of 0x10 with the continuation bit (0x90) and four zero
    // groups.
    const struct {
        uint64_t value;
        std::string bytes;
    } vectors64[] = {
        {uint64_t{1} << 63, Bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {~uint64_t{0}, Bytes({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {uint64_t{1} << 32, Bytes({0x90, 0x80, 0x80, 0x80, 0x00})},
    };
    for (const auto& v : vectors64) {
        std::string out;
        writeVarUInt64(out, v.value);
        EXPECT_EQ(ToHex(out), ToHex(v.bytes)) << v.value;
        EXPECT_EQ(BBReader(v.bytes).readVarUInt64(), v.value);
    }

    // Over-long forms keep the low bits: six groups in 32 bits, eleven in 64.
    EXPECT_EQ(BBReader(Bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x00})).readVarUInt32(), 0u);
    // Leading zero groups add nothing: 0, 0, 1, 0 reads as 1 × 128.
    EXPECT_EQ(BBReader(Bytes({0x80, 0x80, 0x81, 0x00})).readVarUInt32(), 128u);
    // Eleven groups: only the last group's 1 lands in the low 64 bits.
    EXPECT_EQ(BBReader(Bytes({0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})).readVarUInt64(), 1u);
}

TEST(ByteBuffer, FixedWidthEncodingsAreBigEndian) {
    std::string out;
    writeU8(out, 0xAB);
    writeI8(out, -2);
    writeBool(out, true);
    writeBool(out, false);
    writeU16(out, 0x1234);
    writeI16(out, -2);
    writeU32(out, 0xDEADBEEF);
    writeI32(out, -3);
    writeU64(out, 0x0000000100000002ull);
    writeFloat(out, 1.5f);
    writeBytes(out, "xy", 2);
    writeZeros(out, 3);
    // Signed values are written as two's complement (−2 → fe, fffe; −3 → fffffffd), and 1.5f is
    // its IEEE single bit pattern 3fc00000.
    EXPECT_EQ(ToHex(out), "abfe0100" "1234" "fffe" "deadbeef" "fffffffd" "0000000100000002" "3fc00000" "7879" "000000");

    BBReader r(out);
    EXPECT_EQ(r.readU8(), 0xAB);
    EXPECT_EQ(r.readI8(), -2);
    EXPECT_TRUE(r.readBool());
    EXPECT_FALSE(r.readBool());
    EXPECT_EQ(r.readU16(), 0x1234);
    EXPECT_EQ(r.readI16(), -2);
    EXPECT_EQ(r.readU32(), 0xDEADBEEFu);
    // There is no signed 32-bit reader here; the four bytes read as unsigned and are cast.
    EXPECT_EQ(static_cast<int32_t>(r.readU32()), -3);
    EXPECT_EQ(r.readU64(), 0x0000000100000002ull);
    EXPECT_EQ(r.readFloat(), 1.5f);
    char two[2];
    r.readBytes(two, 2);
    EXPECT_EQ(std::string(two, 2), "xy");
    r.skip(3);
    EXPECT_EQ(r.cursor(), out.size());
    EXPECT_THROW(r.readU8(), BB_EndOfData);

    // Any non-zero byte reads as true; signed readers return the same bytes as two's complement.
    BBReader b(Bytes({0x02, 0xFF, 0x80, 0x00}));
    EXPECT_TRUE(b.readBool());
    EXPECT_EQ(b.readI8(), -1);
    // 0x80 0x00 read as a signed 16-bit value is −32768.
    EXPECT_EQ(b.readI16(), -32768);
}

TEST(ByteBuffer, FloatBitPatternsRoundTrip) {
    for (float f : {0.0f, -0.0f, 3.25f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()}) {
        std::string out;
        writeFloat(out, f);
        const float back = BBReader(out).readFloat();
        // Compares bit patterns rather than values, so −0.0 and NaN are checked exactly.
        EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << f;
    }
}

TEST(ByteBuffer, Strings) {
    std::string out;
    writeLengthPrefixedString(out, "");
    EXPECT_EQ(ToHex(out), "00");
    EXPECT_EQ(BBReader(out).readLengthPrefixedString(), "");
    out.clear();
    writeNullTerminatedString(out, "");
    EXPECT_EQ(ToHex(out), "00");
    EXPECT_EQ(BBReader(out).readNullTerminatedString(), "");

    const std::string withZeros("a\0b", 3);
    const std::string long200(200, 'q');
    out.clear();
    writeLengthPrefixedString(out, withZeros);
    writeLengthPrefixedString(out, long200);
    writeNullTerminatedString(out, "name");
    // The length prefix is a varint: 3 before "a\0b", and 200 = 128 + 72 written as 0x81 0x48.
    EXPECT_EQ(ToHex(out.substr(0, 6)), "03610062" "8148");
    BBReader r(out);
    EXPECT_EQ(r.readLengthPrefixedString(), withZeros);
    EXPECT_EQ(r.readLengthPrefixedString(), long200);
    EXPECT_EQ(r.readNullTerminatedString(), "name");
    EXPECT_EQ(r.cursor(), out.size());
}

TEST(ByteBuffer, NulInANulTerminatedStringIsInvalidData) {
    std::string out = "kept";
    try {
        // Throws before anything is written, so the output keeps "kept".
        writeNullTerminatedString(out, std::string("a\0b", 3));
        FAIL() << "no exception";
    } catch (const BB_InvalidData& e) {
        EXPECT_EQ(e.what, "Invalid data");
        EXPECT_EQ(e.detail, "writeNullTerminatedString cannot work with strings containing NULL");
    }
    EXPECT_EQ(out, "kept");
}

TEST(ByteBuffer, EndOfDataPaths) {
    // Fixed-size reads leave the cursor where it was.
    const std::string three = Bytes({1, 2, 3});
    // The cursor first moves to 1, leaving two bytes; every case asks for more, and a skip of
    // 0xFFFFFFFF must not wrap around to succeed.
    for (int which = 0; which < 6; ++which) {
        BBReader r(three);
        r.skip(1);
        try {
            switch (which) {
                case 0: r.readU32(); break;
                case 1: r.readU64(); break;
                case 2: r.readFloat(); break;
                case 3: r.skip(3); break;
                case 4: { char buf[8]; r.readBytes(buf, 3); break; }
                case 5: r.skip(0xFFFFFFFF); break;
            }
            FAIL() << "case " << which;
        } catch (const BB_EndOfData& e) {
            EXPECT_EQ(e.what, "End of data");
            EXPECT_EQ(e.detail, "");
        }
        EXPECT_EQ(r.cursor(), 1u) << which;
        // The two bytes left are still readable after the failed read.
        EXPECT_EQ(r.readU16(), 0x0203) << which;
    }

    // A length prefix beyond the data throws after consuming the prefix.
    BBReader longer(Bytes({0x05, 'a', 'b'}));
    EXPECT_THROW(longer.readLengthPrefixedString(), BB_EndOfData);
    EXPECT_EQ(longer.cursor(), 1u);
    // A prefix of 0xFFFFFFFF takes five bytes; the cursor stops after them with three data bytes
    // left.
    BBReader huge(Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}));
    EXPECT_THROW(huge.readLengthPrefixedString(), BB_EndOfData);
    EXPECT_EQ(huge.cursor(), 5u);

    BBReader unterminated(std::string("abc"));
    EXPECT_THROW(unterminated.readNullTerminatedString(), BB_EndOfData);
    // A varint whose last byte still has the continuation bit set runs out of data.
    BBReader cutVarint(Bytes({0x81, 0x80}));
    EXPECT_THROW(cutVarint.readVarUInt64(), BB_EndOfData);
    // A default reader and one over a null pointer of length 0 both hold no data.
    EXPECT_THROW(BBReader().readU8(), BB_EndOfData);
    EXPECT_THROW(BBReader(nullptr, 0).readBool(), BB_EndOfData);

    // A handler for the base class receives the derived exception with its text.
    try {
        BBReader().readU16();
    } catch (const BB_Exception& e) {
        EXPECT_EQ(e.what, "End of data");
    }
    // The base exception puts its argument in detail and a fixed text in what.
    EXPECT_EQ(BB_Exception("token").what, "General Exception");
    EXPECT_EQ(BB_Exception("token").detail, "token");
}

TEST(ByteBuffer, ClearEmptiesTheReader) {
    // Clearing drops both the cursor and the data, so any later read throws.
    BBReader r("abcd", 4);
    r.skip(2);
    r.clear();
    EXPECT_EQ(r.cursor(), 0u);
    EXPECT_TRUE(r.data().empty());
    EXPECT_THROW(r.readU8(), BB_EndOfData);
}

// One record of every kind; every truncation of it fails with BB_EndOfData and nothing else.
TEST(ByteBuffer, TruncatedRecordsEndInEndOfData) {
    std::string record;
    writeU8(record, 9);
    writeU16(record, 0xBEEF);
    writeU32(record, 7);
    writeU64(record, ~0ull);
    writeFloat(record, -1.0f);
    writeVarUInt32(record, 0xFFFFFFFF);
    writeVarUInt64(record, 1ull << 40);
    writeLengthPrefixedString(record, "length prefixed");
    writeNullTerminatedString(record, "terminated");
    writeBool(record, true);

    // Reads the record back field by field, in the order it was written.
    auto readRecord = [](BBReader& r) {
        EXPECT_EQ(r.readU8(), 9);
        EXPECT_EQ(r.readU16(), 0xBEEF);
        EXPECT_EQ(r.readU32(), 7u);
        EXPECT_EQ(r.readU64(), ~0ull);
        EXPECT_EQ(r.readFloat(), -1.0f);
        EXPECT_EQ(r.readVarUInt32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.readVarUInt64(), 1ull << 40);
        EXPECT_EQ(r.readLengthPrefixedString(), "length prefixed");
        EXPECT_EQ(r.readNullTerminatedString(), "terminated");
        EXPECT_TRUE(r.readBool());
    };
    // Every cut from 0 bytes up to one short of the whole record must throw BB_EndOfData.
    for (size_t n = 0; n < record.size(); ++n) {
        BBReader r(record.data(), n);
        EXPECT_THROW(readRecord(r), BB_EndOfData) << "truncated to " << n;
    }
    BBReader whole(record);
    readRecord(whole);
    EXPECT_EQ(whole.cursor(), record.size());
}

// Random bytes read as random sequences of values: the only way out is the BB_Exception family.
TEST(ByteBuffer, RandomBuffersOnlyThrowTheSerialiserExceptions) {
    std::mt19937 rng(1234);
    int ended = 0;
    for (int round = 0; round < 3000; ++round) {
        // Up to 63 bytes, with about one in four forced to have the top bit set so long and
        // unfinished varints are common.
        std::string data(rng() % 64, '\0');
        for (char& c : data) c = static_cast<char>(rng() % 4 == 0 ? 0x80 | rng() : rng());
        BBReader r(data);
        try {
            for (int step = 0; step < 100; ++step) {
                char buf[16];
                switch (rng() % 12) {
                    case 0: r.readU8(); break;
                    case 1: r.readI16(); break;
                    case 2: r.readU32(); break;
                    case 3: r.readU64(); break;
                    case 4: r.readFloat(); break;
                    case 5: r.readVarUInt32(); break;
                    case 6: r.readVarUInt64(); break;
                    case 7: r.readLengthPrefixedString(); break;
                    case 8: r.readNullTerminatedString(); break;
                    // Up to 16 bytes into a 16-byte buffer.
                    case 9: r.readBytes(buf, rng() % 17); break;
                    case 10: r.skip(rng() % 5); break;
                    case 11: r.readBool(); break;
                }
                // After each successful read the cursor must stay within the data.
                ASSERT_LE(r.cursor(), data.size());
            }
        } catch (const BB_Exception&) {
            ++ended;
            EXPECT_LE(r.cursor(), data.size());
        }
    }
    // With buffers this short and up to 100 reads each, almost every round has to run out of data.
    EXPECT_GT(ended, 2900);
}

TEST(ByteBuffer, RandomValuesRoundTrip) {
    std::mt19937_64 rng(99);
    std::string out;
    std::vector<uint64_t> values;
    for (int i = 0; i < 2000; ++i) {
        // Shifting by a random amount spreads the values over every bit length, so varints of
        // every size are written.
        const uint64_t v = rng() >> (rng() % 64);
        values.push_back(v);
        writeVarUInt64(out, v);
        // The 32-bit form keeps only the low 32 bits, and the reader must get that same value
        // back.
        writeVarUInt32(out, static_cast<uint32_t>(v));
    }
    BBReader r(out);
    for (uint64_t v : values) {
        ASSERT_EQ(r.readVarUInt64(), v);
        ASSERT_EQ(r.readVarUInt32(), static_cast<uint32_t>(v));
    }
    EXPECT_EQ(r.cursor(), out.size());
}

}  // namespace
