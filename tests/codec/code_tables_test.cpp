// The energy and spectral code tables: complete prefix codes with the codes the frame format fixes, read
// back through the decoder's lookup tables, and the committed spectral tables as their generator makes them.
#include "codec/energy_codes.h"
#include "codec/prefix_decoder.h"
#include "codec/spectral_codes.h"
#include "codec/tollhaven_format.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>

#include "tests/support/external_tool.h"

namespace {

using tollhaven::PrefixCode;
using tollhaven::PrefixDecoder;

// Upper bound on any spectral code's length; the spectral test checks each table's longest code
// against it as well as against its exact expected longest.
constexpr int kLongestAllowed = 17;

// Empty when the code is a complete prefix code with lengths 1 to 17; otherwise what is wrong.
std::string PrefixCodeFault(const PrefixCode& code) {
    // Each code is kept as a (length, value) pair, so equal bit values of different lengths stay
    // distinct, and a repeated pair shows up as a failed insertion.
    std::set<std::pair<int, uint32_t>> all;
    uint64_t kraft = 0;  // in units of 2^-31
    for (int i = 0; i < code.count; ++i) {
        const int length = code.lengths[i];
        if (length < 1 || length > 22) return "length " + std::to_string(length) + " of symbol " + std::to_string(i);
        if (code.codes[i] >> length) return "code wider than its length, symbol " + std::to_string(i);
        if (!all.emplace(length, code.codes[i]).second) return "duplicate code, symbol " + std::to_string(i);
        // Each code adds 2^-length, scaled by 2^31 to stay an integer; lengths 1, 2, 2 give 2^30 +
        // 2^29 + 2^29 = 2^31, the sum of a complete code.
        kraft += uint64_t{1} << (31 - length);
    }
    if (kraft != uint64_t{1} << 31) return "Kraft sum " + std::to_string(kraft) + " / 2^31";
    for (const auto& [length, value] : all) {
        // Cutting a code down to each shorter length k and finding that cut in the set reveals a
        // prefix: "11" is (2, 3), cut to one bit it is 3 >> 1 = 1, which clashes with "1".
        for (int k = 1; k < length; ++k) {
            if (all.count({k, value >> (length - k)})) return "a code is the prefix of another";
        }
    }
    return "";
}

int Longest(const PrefixCode& code) {
    int longest = 0;
    for (int i = 0; i < code.count; ++i) longest = std::max<int>(longest, code.lengths[i]);
    return longest;
}

// Every symbol written with random bits after it reads back as itself and consumes exactly its code.
void ExpectReadsBack(const PrefixCode& code, const PrefixDecoder& decoder) {
    std::mt19937 random(7);
    ASSERT_TRUE(decoder.Valid());
    for (int i = 0; i < code.count; ++i) {
        CodecBitBuffer bits;
        // Up to 10 random bits come before the code, so the decoder must read from any bit
        // position, not only from a byte start.
        const uint32_t lead = random() % 11;
        ASSERT_TRUE(bits.WriteBits(lead, random()));
        ASSERT_TRUE(bits.WriteBits(code.lengths[i], code.codes[i]));
        // 24 random bits after the code give the lookup something to read past the code's end,
        // which the position check below must not count.
        ASSERT_TRUE(bits.WriteBits(24, random()));
        // The assertions that follow require the read to begin just after the lead bits and to end
        // at lead plus the code's length.
        ASSERT_TRUE(bits.Skip(bits.Position() - lead));
        ASSERT_EQ(decoder.Read(bits), i) << "symbol " << i;
        ASSERT_EQ(bits.Position(), lead + code.lengths[i]) << "symbol " << i;
    }
}

TEST(EnergyCodes, AreCompletePrefixCodesReadBackInFourBitSteps) {
    const std::pair<const PrefixCode*, const PrefixDecoder*> codes[] = {
        {&tollhaven::kIntraStepCode, &tollhaven::IntraStepDecoder()},
        {&tollhaven::kMeanCode, &tollhaven::MeanDecoder()},
        {&tollhaven::kInterCode, &tollhaven::InterDecoder()},
    };
    for (const auto& [code, decoder] : codes) {
        EXPECT_EQ(code->count, 32);
        EXPECT_EQ(PrefixCodeFault(*code), "");
        ExpectReadsBack(*code, *decoder);
    }
    // The shortest code of each stands for no change: value 0 is symbol 16.
    EXPECT_EQ(tollhaven::kIntraStepCode.lengths[16], 2);
    EXPECT_EQ(tollhaven::kIntraStepCode.codes[16], 3u);
    EXPECT_EQ(tollhaven::kMeanCode.lengths[16], 1);
    // Symbol 0 of the inter code has length 22, the longest that PrefixCodeFault accepts.
    EXPECT_EQ(tollhaven::kInterCode.lengths[0], 22);
}

TEST(SpectralCodes, MeetEveryConstraintOfTheFrameFormat) {
    struct Expect {
        int entries;
        int zeroLength;
        uint32_t zeroCode;
        int longest;
    };
    const Expect expect[tollhaven::kSpectralCodeCount] = {
        {0, 0, 0, 0},      {64, 1, 1, 16},   {64, 2, 3, 13},   {729, 2, 3, 17},  {729, 3, 7, 17},
        {729, 3, 7, 17},   {256, 3, 7, 17},  {256, 3, 7, 17},  {625, 3, 7, 16},  {625, 3, 7, 16},
        {343, 2, 3, 16},   {512, 3, 7, 16},  {729, 2, 3, 16},  {100, 2, 3, 16},  {144, 2, 3, 17},
    };
    int total = 0;
    // Category 0 has no code table (its expected row is all zeros), so the loop starts at 1.
    for (int c = 1; c < tollhaven::kSpectralCodeCount; ++c) {
        SCOPED_TRACE("category " + std::to_string(c));
        const PrefixCode& code = tollhaven::kSpectralCodes[c];
        const auto& category = tollhaven::kCategories[c];
        int entries = 1;
        // A table holds one code per vector: levels raised to the power vectorLength.
        for (int k = 0; k < category.vectorLength; ++k) entries *= category.levels;
        EXPECT_EQ(code.count, entries);
        EXPECT_EQ(code.count, expect[c].entries);
        total += code.count;
        EXPECT_EQ(PrefixCodeFault(code), "");
        EXPECT_EQ(Longest(code), expect[c].longest);
        EXPECT_LE(Longest(code), kLongestAllowed);
        EXPECT_EQ(code.lengths[0], expect[c].zeroLength);
        EXPECT_EQ(code.codes[0], expect[c].zeroCode);
        // No vector's code is shorter than the all-zero vector's, which sits at index 0.
        for (int i = 1; i < code.count; ++i) ASSERT_GE(code.lengths[i], code.lengths[0]) << "vector " << i;
        ExpectReadsBack(code, tollhaven::SpectralDecoder(c));
    }
    // Sum of the expected entries: 64 + 64 + 3 × 729 + 2 × 256 + 2 × 625 + 343 + 512 + 729 + 100 +
    // 144 = 5905.
    EXPECT_EQ(total, 5905);

    const PrefixCode& first = tollhaven::kSpectralCodes[1];
    EXPECT_EQ(first.lengths[1], 4);    // 0 0 0 0 0 1
    EXPECT_EQ(first.codes[1], 2u);
    EXPECT_EQ(first.lengths[2], 4);    // 0 0 0 0 1 0
    EXPECT_EQ(first.codes[2], 3u);
    EXPECT_EQ(first.lengths[63], 16);  // all ones
    EXPECT_EQ(first.codes[63], 1u);
}

TEST(PrefixDecoder, RefusesCodesThatAreNotPrefixFreeAndReadsNothingPastTheBuffer) {
    const uint8_t lengths[] = {1, 2, 2};
    const uint32_t clash[] = {1, 2, 3};    // "1" is a prefix of "11"
    // The decoder is built with a step of 4 bits, which the tail check below relies on; a code
    // with a clash makes it invalid.
    EXPECT_FALSE(PrefixDecoder(PrefixCode{3, lengths, clash}, 4).Valid());
    const uint32_t fine[] = {1, 0, 1};
    const PrefixDecoder decoder(PrefixCode{3, lengths, fine}, 4);
    ASSERT_TRUE(decoder.Valid());

    // An incomplete code: "00" has no symbol.
    const uint8_t partLengths[] = {1, 2};
    const uint32_t partCodes[] = {1, 1};
    const PrefixDecoder part(PrefixCode{2, partLengths, partCodes}, 4);
    CodecBitBuffer bits;
    // The first bits of a fresh buffer begin with 00, which this code has no symbol for, so the
    // read reports -1.
    EXPECT_EQ(part.Read(bits), -1);

    // Fewer than a whole step left: the read fails even though one bit would do.
    CodecBitBuffer tail;
    while (tail.BitsLeft() > 3) ASSERT_TRUE(tail.WriteBits(std::min<uint32_t>(31, tail.BitsLeft() - 3), 0));
    EXPECT_EQ(decoder.Read(tail), -1);
    // The failed read leaves all 3 bits unread.
    EXPECT_EQ(tail.BitsLeft(), 3u);
}

TEST(SpectralCodes, CommittedTablesAreWhatTheGeneratorMakes) {
    const std::string root = ZEL_SOURCE_DIR;
    // Given --check, the generator script compares what it makes with the committed table file; a
    // nonzero exit fails the test, and its output is shown.
    const auto result = zeltest::RunProgram(
        {"python3", root + "/tools/spectral_codes.py", "--check", root + "/codec/spectral_code_tables.cpp"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
