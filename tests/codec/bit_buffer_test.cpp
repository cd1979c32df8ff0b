// The codec's bit buffer: bit order, bounds of every operation, byte transfer.
#include "codec/codec_bit_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The writes total 3 + 5 + 12 + 1 = 21 bits: 101 00000 gives 0xA0, 0xABC spans 0xAB and the high
// nibble of the third byte, and the final 1 bit makes that byte 1100 1000, or 0xC8.
TEST(CodecBitBuffer, WritesMostSignificantBitFirst) {
    CodecBitBuffer b;
    ASSERT_TRUE(b.WriteBits(3, 5));     // class 5
    ASSERT_TRUE(b.WriteBits(5, 0));     // first energy -28
    ASSERT_TRUE(b.WriteBits(12, 0xABC));
    ASSERT_TRUE(b.WriteBits(1, 1));
    EXPECT_EQ(b.Position(), 21u);
    EXPECT_EQ(b.Bytes()[0], 0xA0);      // 1 0 1 0 0 0 0 0
    EXPECT_EQ(b.Bytes()[1], 0xAB);
    EXPECT_EQ(b.Bytes()[2], 0xC8);
    // Skip moves the cursor back by its count, so 21 returns to bit 0 for the reads.
    ASSERT_TRUE(b.Skip(21));
    EXPECT_EQ(b.ReadBits(3), 5);
    EXPECT_EQ(b.ReadBits(5), 0);
    EXPECT_EQ(b.ReadBits(12), 0xABC);
    EXPECT_EQ(b.ReadBits(1), 1);
}

TEST(CodecBitBuffer, WritesOnlyTheLowBitsOfTheValue) {
    CodecBitBuffer b;
    // Only the low 4 bits, 0011, are written, giving 0x30 in the top nibble. A zero-width write
    // adds nothing.
    ASSERT_TRUE(b.WriteBits(4, 0xFFFFFFF3u));
    ASSERT_TRUE(b.WriteBits(0, 0xFFFFFFFFu));
    EXPECT_EQ(b.Position(), 4u);
    EXPECT_EQ(b.Bytes()[0], 0x30);
}

TEST(CodecBitBuffer, RefusesWhatDoesNotFit) {
    CodecBitBuffer b;
    // Widths above 31 are refused. Capacity is 8192 bits, and 264 writes of 31 bits use 8184,
    // leaving 8.
    EXPECT_FALSE(b.WriteBits(32, 0));
    EXPECT_EQ(b.BitsLeft(), 8192u);
    for (int i = 0; i < 8192 / 31; ++i) ASSERT_TRUE(b.WriteBits(31, 0x7FFFFFFF));
    EXPECT_EQ(b.BitsLeft(), 8192u % 31);
    // A refused write leaves the bits left unchanged.
    EXPECT_FALSE(b.WriteBits(b.BitsLeft() + 1, 0));
    EXPECT_EQ(b.BitsLeft(), 8192u % 31);
    EXPECT_TRUE(b.WriteBits(b.BitsLeft(), 0));
    EXPECT_EQ(b.BitsLeft(), 0u);
    EXPECT_FALSE(b.WriteBits(1, 0));

    EXPECT_EQ(b.ReadBits(1), -1);        // nothing left to read
    EXPECT_EQ(b.Position(), 8192u);
    EXPECT_FALSE(b.Skip(8193));
    EXPECT_TRUE(b.Skip(8192));
    EXPECT_EQ(b.ReadBits(31), 0x7FFFFFFF);
    // Even with bits available, a 32-bit read gives -1, matching the 31-bit write limit.
    EXPECT_EQ(b.ReadBits(32), -1);
}

TEST(CodecBitBuffer, AlignsAndPads) {
    CodecBitBuffer b;
    b.AlignToByte();
    EXPECT_EQ(b.Position(), 0u);
    ASSERT_TRUE(b.WriteBits(8, 0xFF));
    ASSERT_TRUE(b.WriteBits(8, 0xFF));
    // Stepping back 13 from 16 leaves the cursor at 3. PadToByte then zeroes bits 3 to 7, giving
    // 0xE0.
    ASSERT_TRUE(b.Skip(13));             // inside the first byte, after 3 bits
    b.PadToByte();
    EXPECT_EQ(b.Position(), 8u);
    EXPECT_EQ(b.Bytes()[0], 0xE0);
    EXPECT_EQ(b.Bytes()[1], 0xFF);
    b.PadToByte();
    EXPECT_EQ(b.Position(), 8u);
    ASSERT_TRUE(b.Skip(7));
    // Going from bit 1 to 8, AlignToByte leaves the byte's bits alone: it is still 0xE0, not 0x80.
    b.AlignToByte();
    EXPECT_EQ(b.Position(), 8u);
    EXPECT_EQ(b.Bytes()[0], 0xE0);
}

TEST(CodecBitBuffer, MovesBytesThroughTheCursorAndClears) {
    CodecBitBuffer b;
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5};
    ASSERT_TRUE(b.PutBytes(in.data(), 5));
    EXPECT_EQ(b.ReadBits(16), 0x0102);
    std::vector<uint8_t> out(1024, 0xEE);
    EXPECT_FALSE(b.PutBytes(out.data(), 1020));    // the cursor stands at 5
    // The cursor stands at byte 5, so 5 + 1019 fills the 1024 bytes exactly, while 1020 would
    // overrun.
    ASSERT_TRUE(b.PutBytes(out.data(), 1019));
    EXPECT_FALSE(b.PutBytes(out.data(), 1));

    b.Clear();
    EXPECT_EQ(b.Position(), 0u);
    // Clear also zeroes the contents, so a read returns 0.
    EXPECT_EQ(b.ReadBits(16), 0);
    ASSERT_TRUE(b.PutBytes(in.data(), 5));
    b.Clear();
    ASSERT_TRUE(b.WriteBits(16, 0xBEEF));
    ASSERT_TRUE(b.TakeBytes(out.data(), 3));
    EXPECT_EQ(out[0], 0xBE);
    EXPECT_EQ(out[1], 0xEF);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(b.Bytes()[0], 0);                     // taken bytes are zeroed behind the cursor
    EXPECT_EQ(b.Bytes()[1], 0);
    // Three bytes were already taken, so 1021 more reach the 1024-byte end; after that one more
    // fails and zero still succeeds.
    EXPECT_TRUE(b.TakeBytes(out.data(), 1021));
    EXPECT_FALSE(b.TakeBytes(out.data(), 1));
    EXPECT_TRUE(b.TakeBytes(out.data(), 0));
}

}  // namespace
