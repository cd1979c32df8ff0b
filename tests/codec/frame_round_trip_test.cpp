// Encoder and decoder on transform coefficients: every mode's budget and layout, the categories both
// sides derive, the encoder's edge cases and the decoder's checks of length and mode.
#include "codec/category_rule.h"
#include "codec/spectral_codes.h"
#include "codec/tollhaven_codec.h"
#include "codec/tollhaven_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/codec/coefficient_frames.h"

namespace {

using codectest::EncodeCoefficients;
using codectest::SpeechLikeCoefficients;

// Bits per frame of each mode, three times its bits per sub-block; mode 0 is not a valid mode and
// has no budget.
constexpr int kModeBudgets[16] = {0, 384, 480, 576, 672, 768, 864, 960, 1056, 1152, 1248, 1344, 1440, 1920, 2400, 2880};
// Bandwidth class of each mode: the cheapest modes use class 7, which codes the fewest bands, and
// modes 10 onward use class 0, which codes all 19.
constexpr int kModeClasses[16] = {7, 7, 7, 6, 5, 4, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};

int Decode(TollhavenDecoder& decoder, const std::vector<uint8_t>& frame, int mode, std::vector<float>& out,
           uint32_t length) {
    // The output is filled with 1.0 beforehand, so a refusal that leaves zeros shows that the
    // decoder cleared every sample itself.
    out.assign(tollhaven::kFrameSamples, 1.0f);
    return TollhavenCodec::DecodeFrame(out.data(), decoder, mode, length, frame.data());
}

TEST(FrameFormat, ModeTableBudgetsAndClasses) {
    for (int mode = 0; mode < 16; ++mode) {
        EXPECT_EQ(tollhaven::kModes[mode].bitsPerSubBlock * 3, kModeBudgets[mode]);
        EXPECT_EQ(tollhaven::kModes[mode].bandwidthClass, kModeClasses[mode]);
    }
    EXPECT_FALSE(tollhaven::ValidMode(0));
    EXPECT_FALSE(tollhaven::ValidMode(16));
    EXPECT_EQ(tollhaven::kClasses[0].firstUncoded, 312);
    for (int c = 0; c < 8; ++c) {
        const auto& k = tollhaven::kClasses[c];
        // firstUncoded is the start of the first band that is not coded, or 312, the end of band
        // 18, when all 19 bands are coded.
        EXPECT_EQ(k.firstUncoded, k.codedBands == 19 ? 312 : tollhaven::kBandStarts[k.codedBands]);
    }
    // The three points lie on 2^((q - 8) / 4): step 4 halves the scale, and step 1 gives 2^(-7/4).
    EXPECT_FLOAT_EQ(tollhaven::QuantiserScale(8), 1.0f);
    EXPECT_FLOAT_EQ(tollhaven::QuantiserScale(4), 0.5f);
    EXPECT_FLOAT_EQ(tollhaven::QuantiserScale(1), std::pow(2.0f, -1.75f));
}

TEST(FrameRoundTrip, EveryModeFitsItsBudgetAndBothSidesDeriveTheSameCategories) {
    std::mt19937 random(1);
    for (int mode = 1; mode <= 15; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        TollhavenEncoder encoder(16000, 3);
        TollhavenDecoder decoder(16000, 3);
        for (int frame = 0; frame < 40; ++frame) {
            // Levels run from 10^-4 to 10^3 as the frame count goes from 0 to 7, so each mode
            // meets both near-silent and very loud frames.
            const float level = std::pow(10.0f, static_cast<float>(frame % 8) - 4.0f);
            const auto x = SpeechLikeCoefficients(random, level);
            int code = 0;
            const auto bytes = EncodeCoefficients(encoder, x, mode, &code);
            ASSERT_GT(code, 0);
            ASSERT_LE(encoder.totalBits, kModeBudgets[mode]);
            // The frame is its bits rounded up to whole bytes: 383 bits would take 48 bytes.
            ASSERT_EQ(static_cast<int>(bytes.size()), (encoder.totalBits + 7) / 8);
            // Zero bits pad the last byte.
            if (encoder.totalBits % 8) {
                // The mask keeps only the bits after the last written one: 13 bits leave 5 in the
                // last byte, and the remaining 0xFF >> 5 = 0x07 must be zero.
                ASSERT_EQ(bytes.back() & (0xFF >> (encoder.totalBits % 8)), 0);
            }
            // The top three bits of the first byte carry the bandwidth class.
            ASSERT_EQ(bytes[0] >> 5, kModeClasses[mode]);

            std::vector<float> out;
            // The decoder is given the encoding mode as its ceiling and must take the whole frame.
            ASSERT_EQ(Decode(decoder, bytes, mode, out, bytes.size()), static_cast<int>(bytes.size()));
            EXPECT_EQ(decoder.bandwidthClass, encoder.bandwidthClass);
            EXPECT_EQ(decoder.offset, encoder.offset);
            EXPECT_EQ(decoder.increments, encoder.increments);
            for (int s = 0; s < 3; ++s) {
                // Both sides must hold the same energies, categories, magnitudes and signs;
                // magnitudes are compared only in bands with a nonzero category, and signs only
                // where a magnitude is nonzero.
                for (int j = 0; j < encoder.energyBands; ++j) ASSERT_EQ(decoder.energies[s][j], encoder.energies[s][j]);
                for (int j = 0; j < encoder.codedBands; ++j) {
                    ASSERT_EQ(decoder.categories[s][j], encoder.categories[s][j]) << s << " " << j;
                    const int c = encoder.categories[s][j];
                    if (c == 0) continue;
                    for (int k = tollhaven::kBandStarts[j]; k < tollhaven::kBandStarts[j] + tollhaven::kBandWidths[j]; ++k) {
                        ASSERT_EQ(decoder.magnitudes[s][k], encoder.magnitudes[s][k]);
                        if (encoder.magnitudes[s][k]) {
                            ASSERT_EQ(decoder.signs[s][k], encoder.signs[s][k]);
                        }
                    }
                }
            }
        }
    }
}

TEST(FrameRoundTrip, MoreBitsGiveACloserSpectrum) {
    std::mt19937 random(5);
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 30; ++i) frames.push_back(SpeechLikeCoefficients(random));
    double previous = -100.0;
    for (int mode : {1, 2, 3, 7, 10, 12, 13, 15}) {
        TollhavenEncoder encoder(16000, 3);
        TollhavenDecoder decoder(16000, 3);
        double sum = 0.0;
        for (const auto& x : frames) {
            const auto bytes = EncodeCoefficients(encoder, x, mode);
            ASSERT_FALSE(bytes.empty());
            std::vector<float> out;
            ASSERT_GT(Decode(decoder, bytes, mode, out, bytes.size()), 0);
            // SNR is measured only up to the first uncoded coefficient of the mode's class, so the
            // wider classes are judged on more bands.
            sum += codectest::SnrDb(x, out, tollhaven::kClasses[kModeClasses[mode]].firstUncoded);
        }
        const double snr = sum / frames.size();
        RecordProperty("snr_mode_" + std::to_string(mode), std::to_string(snr));
        // Each mode may fall at most 0.5 dB below the best SNR of the modes before it; previous
        // keeps that running best, not the last value.
        EXPECT_GT(snr, previous - 0.5) << "mode " << mode;
        previous = std::max(previous, snr);
    }
    EXPECT_GT(previous, 10.0);
}

TEST(FrameEncoder, AllZeroInputCodesFallingEnergiesAndNoMagnitudes) {
    TollhavenEncoder encoder(16000, 3);
    const std::vector<float> zero(960, 0.0f);
    for (int mode : {1, 2, 7, 15}) {
        const auto bytes = EncodeCoefficients(encoder, zero, mode);
        ASSERT_FALSE(bytes.empty());
        for (int s = 0; s < 3; ++s) {
            // Silence codes first energies of -28, -44 and -60, then -64 for every later band.
            EXPECT_EQ(encoder.energies[s][0], -28);
            EXPECT_EQ(encoder.energies[s][1], -44);
            EXPECT_EQ(encoder.energies[s][2], -60);
            for (int j = 3; j < encoder.energyBands; ++j) EXPECT_EQ(encoder.energies[s][j], -64);
            for (int k = 0; k < 320; ++k) ASSERT_EQ(encoder.magnitudes[s][k], 0);
        }
        TollhavenDecoder decoder(16000, 3);
        std::vector<float> out;
        ASSERT_EQ(Decode(decoder, bytes, mode, out, bytes.size()), static_cast<int>(bytes.size()));
        // Noise at most a few steps of -28 (band 0): far below full scale.
        for (float v : out) ASSERT_LT(std::abs(v), 1e-3f);
    }
    // The silent frame of mode 4 (class 5) starts with class 5 and an intra first energy of -28.
    const auto bytes = EncodeCoefficients(encoder, zero, 4);
    ASSERT_FALSE(bytes.empty());
    // 0xA0 is 101 00000: class 5 in the top three bits, then the first energy -28 stored as -28 +
    // 28 = 0 in five bits.
    EXPECT_EQ(bytes[0], 0xA0);
}

TEST(FrameEncoder, RoughEnergiesAreRelimitedToStepsOfTwo) {
    // Bands alternating between loud and nearly empty, the other way round in each next sub-block, cost
    // more energy bits than mode 1 has, intra or inter.
    std::vector<float> x(960);
    for (int k = 0; k < 960; ++k) {
        // Coefficients 0 to 143 form twelve bands of 12, and 144 to 319 form bands of 24 from band
        // 12 on.
        const int band = (k % 320) < 144 ? (k % 320) / 12 : 12 + ((k % 320) - 144) / 24;
        // Even bands are loud (30) and odd ones nearly empty (1e-4), swapped in each next
        // sub-block by adding k / 320; every third coefficient is scaled by -0.5.
        x[k] = ((band + k / 320) % 2 ? 1e-4f : 30.0f) * ((k % 3) ? 1.0f : -0.5f);
    }
    TollhavenEncoder encoder(16000, 3);
    int code = 0;
    const auto bytes = EncodeCoefficients(encoder, x, 1, &code);
    ASSERT_GT(code, 0);
    EXPECT_LE(encoder.totalBits, 384);
    for (int s = 0; s < 3; ++s)
        for (int j = 1; j < encoder.energyBands; ++j) {
            const int d = encoder.energies[s][j] - encoder.energies[s][j - 1];
            // No two neighbouring energies may differ by more than 2 once the encoder has
            // relimited them.
            ASSERT_TRUE(d >= -2 && d <= 2) << s << " " << j << " " << d;
        }
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out;
    EXPECT_EQ(Decode(decoder, bytes, 1, out, bytes.size()), code);
}

TEST(FrameEncoder, UnfilledBudgetEndsAtOffsetTenWithIncrements) {
    // One quiet harmonic leaves most of mode 15's budget free even at the highest offset.
    std::vector<float> x(960, 0.0f);
    // Coefficient 20 of each sub-block is the only nonzero value.
    for (int s = 0; s < 3; ++s) x[s * 320 + 20] = 0.5f;
    TollhavenEncoder encoder(16000, 3);
    const auto bytes = EncodeCoefficients(encoder, x, 15);
    ASSERT_FALSE(bytes.empty());
    // Offset 10 is the highest the five-bit field holds, since it is stored as offset + 21; with
    // budget still free, the encoder then spends increments.
    EXPECT_EQ(encoder.offset, 10);
    EXPECT_GT(encoder.increments, 0);
    EXPECT_LT(encoder.totalBits, 2880);
}

TEST(FrameEncoder, FreshEncodersAgreeAndTheOutputNeverPassesItsCapacity) {
    std::mt19937 random(9);
    TollhavenEncoder a(16000, 3), b(16000, 3);
    for (int i = 0; i < 20; ++i) {
        const auto x = SpeechLikeCoefficients(random);
        // Two fresh encoders given the same frames must write the same bytes, frame after frame.
        EXPECT_EQ(EncodeCoefficients(a, x, 7), EncodeCoefficients(b, x, 7));
    }
    const auto x = SpeechLikeCoefficients(random);
    const auto frame = EncodeCoefficients(a, x, 2);
    ASSERT_GT(frame.size(), 4u);
    // Exactly the frame's size: written, and nothing after it touched.
    std::vector<uint8_t> out(frame.size() + 8, 0xEE);
    // EncodeFrame takes a writable pointer, so each call gets its own copy of x, as
    // EncodeCoefficients does.
    auto copy = x;
    EXPECT_EQ(TollhavenCodec::EncodeFrame(copy.data(), 2, a, frame.size(), out.data()), static_cast<int>(frame.size()));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out.begin()));
    for (size_t i = frame.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
    // One byte short: refused, and no byte written.
    std::fill(out.begin(), out.end(), 0xEE);
    copy = x;
    EXPECT_EQ(TollhavenCodec::EncodeFrame(copy.data(), 2, a, frame.size() - 1, out.data()), -5);
    // The refusal writes no byte at all, not even the ones that would fit.
    for (uint8_t v : out) EXPECT_EQ(v, 0xEE);
}

TEST(FrameEncoder, NonFiniteAndHugeInputStillMakesAFrame) {
    std::mt19937 random(4);
    auto x = SpeechLikeCoefficients(random);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[400] = std::numeric_limits<float>::infinity();
    x[700] = -1e38f;
    x[701] = 1e38f;
    TollhavenEncoder encoder(16000, 3);
    int code = 0;
    // NaN, infinity and ±1e38 still give a frame, and the decoder must turn it into finite
    // samples.
    const auto bytes = EncodeCoefficients(encoder, x, 7, &code);
    ASSERT_GT(code, 0);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out;
    EXPECT_EQ(Decode(decoder, bytes, 7, out, bytes.size()), code);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST(FrameEncoder, RefusesRateSubBlocksAndMode) {
    std::vector<float> x(960, 0.1f);
    std::vector<uint8_t> out(1024);
    TollhavenEncoder wrongRate(8000, 3);
    // Status codes seen here: -2 for a rate other than 16000, -4 for 9 sub-blocks, and -3 for
    // modes outside 1 to 15.
    EXPECT_EQ(wrongRate.status, -2);
    EXPECT_EQ(TollhavenCodec::EncodeFrame(x.data(), 2, wrongRate, 1024, out.data()), -2);
    TollhavenEncoder tooMany(16000, 9);
    EXPECT_EQ(TollhavenCodec::EncodeFrame(x.data(), 2, tooMany, 1024, out.data()), -4);
    TollhavenEncoder encoder(16000, 3);
    EXPECT_EQ(TollhavenCodec::EncodeFrame(x.data(), 0, encoder, 1024, out.data()), -3);
    EXPECT_EQ(TollhavenCodec::EncodeFrame(x.data(), 16, encoder, 1024, out.data()), -3);
    EXPECT_GT(TollhavenCodec::EncodeFrame(x.data(), 15, encoder, 1024, out.data()), 0);
}

// A frame built field by field: class 1, three intra sub-blocks whose energies never change (step code
// "11"), offset -21 and no increments. Every category is 0, so no coefficient bits follow.
std::vector<uint8_t> HandMadeFrame(int firstEnergy) {
    CodecBitBuffer bits;
    // Three bits of bandwidth class: class 1 has 18 energy bands and 18 coded bands, as the test
    // below checks.
    bits.WriteBits(3, 1);
    for (int s = 0; s < 3; ++s) {
        // One bit comes before each later sub-block; 0 makes it intra like the first, which has no
        // such bit.
        if (s > 0) bits.WriteBits(1, 0);
        // The first energy is sent as energy + 28 in five bits, so -10 is sent as 18.
        bits.WriteBits(5, firstEnergy + 28);
        // Seventeen step codes "11" carry bands 1 to 17 with no change.
        for (int j = 1; j < 18; ++j) bits.WriteBits(2, 3);
    }
    // Offset field 0, which reads as offset -21, then an increment count of 0.
    bits.WriteBits(5, 0);
    bits.WriteBits(5, 0);
    std::vector<uint8_t> frame((bits.Position() + 7) / 8);
    bits.TakeBytes(frame.data(), frame.size());
    return frame;
}

TEST(FrameDecoder, ReadsAHandMadeFrameWithOffsetMinus21) {
    const auto frame = HandMadeFrame(-10);
    // 3 class bits, 2 sub-block flags, 3 first energies of 5 bits, 51 steps of 2 bits and 10 bits
    // of offset and increments make 132 bits, or 17 bytes.
    EXPECT_EQ(frame.size(), (3u + 2 + 3 * 5 + 51 * 2 + 10 + 7) / 8);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out;
    // Ceiling -1 puts no mode limit on the frame.
    ASSERT_EQ(Decode(decoder, frame, -1, out, frame.size()), static_cast<int>(frame.size()));
    EXPECT_EQ(decoder.offset, -21);
    EXPECT_EQ(decoder.increments, 0);
    EXPECT_EQ(decoder.energyBands, 18);
    EXPECT_EQ(decoder.codedBands, 18);
    for (int s = 0; s < 3; ++s)
        for (int j = 0; j < 18; ++j) {
            EXPECT_EQ(decoder.energies[s][j], -10);
            EXPECT_EQ(decoder.categories[s][j], 0);
        }
    // Category 0 everywhere: every coefficient is noise at 0.6 of the band level 2^-5; nothing past 288.
    for (int s = 0; s < 3; ++s) {
        double power = 0;
        for (int k = 0; k < 288; ++k) power += double(out[s * 320 + k]) * out[s * 320 + k];
        // Energy -10 is a level of 2^-5; noise at 0.6 of that level has power 0.36 × 2^-10, and
        // the mean power must be within 30% of it.
        EXPECT_NEAR(power / 288 / (0.36 * std::pow(2.0, -10)), 1.0, 0.3);
        // Class 1 codes nothing past 288, so the top 32 coefficients are exactly zero.
        for (int k = 288; k < 320; ++k) EXPECT_EQ(out[s * 320 + k], 0.0f);
    }
}

// A frame that fills the whole 1024-byte buffer: class 0, three intra sub-blocks of flat energy 0, offset 10
// (every band at category 14), then vectors chosen so that the bits end exactly at the buffer's end. The
// cheap vectors come first, so the last codes are long enough for the 6-bit lookups before the end.
std::vector<uint8_t> FullBufferFrame() {
    // Category 14's table has 144 entries, 12 × 12: index / 12 and index % 12 are the two values
    // of a vector.
    const tollhaven::SpectralCode& code = tollhaven::kSpectralCodes[14];
    // A vector costs its code plus one sign bit for each nonzero value: index 13, with values 1
    // and 1, costs its length + 2.
    const auto cost = [&code](int index) { return code.lengths[index] + (index / 12 != 0) + (index % 12 != 0); };
    int cheapest = 100, dearest = 0;
    for (int i = 0; i < code.count; ++i) {
        cheapest = std::min(cheapest, cost(i));
        dearest = std::max(dearest, cost(i));
    }
    CodecBitBuffer bits;
    bits.WriteBits(3, 0);
    for (int s = 0; s < 3; ++s) {
        if (s > 0) bits.WriteBits(1, 0);
        bits.WriteBits(5, 28);
        for (int j = 1; j < 19; ++j) bits.WriteBits(2, 3);
    }
    // Offset field 31 reads as offset 10, which with flat energy 0 puts every band at category 14;
    // an increment count of 0 follows.
    bits.WriteBits(5, 31);
    bits.WriteBits(5, 0);
    // Two values per vector over 312 coefficients in each of three sub-blocks: 3 × 312 / 2 = 468
    // vectors.
    const int vectors = 3 * 312 / 2;
    // The header uses 3 + 2 + 15 + 108 + 10 = 138 bits, leaving 8192 - 138 = 8054 bits for the
    // vectors.
    int left = static_cast<int>(CodecBitBuffer::kCapacity * 8 - bits.Position());
    for (int v = 0; v < vectors; ++v) {
        const int after = vectors - v - 1;
        int chosen = -1;
        for (int i = 0; i < code.count; ++i) {
            const int rest = left - cost(i);
            // A vector qualifies only if the remaining vectors can still spend the bits left after
            // it, between all cheapest and all dearest; the cheapest one that qualifies is taken,
            // so cheap vectors come first and the bound forces the long ones at the end.
            if (rest < cheapest * after || rest > dearest * after) continue;
            if (chosen < 0 || cost(i) < cost(chosen)) chosen = i;
        }
        // If no vector fits, an empty frame is returned and the test's size assertion fails.
        if (chosen < 0) return {};
        bits.WriteBits(code.lengths[chosen], code.codes[chosen]);
        // The first value's sign bit is written as 0 and the second value's as 1.
        if (chosen / 12 != 0) bits.WriteBits(1, 0);
        if (chosen % 12 != 0) bits.WriteBits(1, 1);
        left -= cost(chosen);
    }
    std::vector<uint8_t> frame((bits.Position() + 7) / 8);
    bits.TakeBytes(frame.data(), frame.size());
    return frame;
}

TEST(FrameDecoder, FrameFillingTheBufferIsTakenWholeAndRefusedWithOneByteMore) {
    auto frame = FullBufferFrame();
    ASSERT_EQ(frame.size(), CodecBitBuffer::kCapacity);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out;
    ASSERT_EQ(Decode(decoder, frame, -1, out, 1024), 1024);
    // The read ends exactly at 1024 × 8 = 8192 bits.
    EXPECT_EQ(decoder.bits.Position(), 8192u);
    // The last band of the last sub-block holds category 14, so the offset reached every band.
    EXPECT_EQ(decoder.categories[2][18], 14);
    // Mode 15's ceiling of 2880 bits is far below this frame's 8192, so the frame is refused.
    EXPECT_EQ(Decode(decoder, frame, 15, out, 1024), -5);  // past every mode's budget
    EXPECT_EQ(Decode(decoder, frame, -1, out, 1023), -5);
    frame.push_back(0);
    // A stated length of 1025 is past the 1024-byte buffer and is refused, leaving the output
    // cleared.
    EXPECT_EQ(Decode(decoder, frame, -1, out, 1025), -5);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(FrameDecoder, RefusesFramesOneByteLongOrShortAndChecksTheModeCeiling) {
    std::mt19937 random(2);
    TollhavenEncoder encoder(16000, 3);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out;
    for (int i = 0; i < 10; ++i) {
        const auto x = SpeechLikeCoefficients(random);
        auto frame = EncodeCoefficients(encoder, x, 2);
        ASSERT_FALSE(frame.empty());
        const uint32_t n = frame.size();
        frame.push_back(0);
        // A length one byte past or one byte short of the frame is refused with silent output,
        // with or without a ceiling.
        EXPECT_EQ(Decode(decoder, frame, 2, out, n + 1), -5);
        for (float v : out) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(Decode(decoder, frame, 2, out, n - 1), -5);
        EXPECT_EQ(Decode(decoder, frame, -1, out, n + 1), -5);
        EXPECT_EQ(Decode(decoder, frame, 2, out, n), static_cast<int>(n));
        EXPECT_EQ(Decode(decoder, frame, -1, out, n), static_cast<int>(n));
        // A wider ceiling takes the narrower mode's frame.
        EXPECT_EQ(Decode(decoder, frame, 7, out, n), static_cast<int>(n));
    }
    // A mode-7 frame over 480 bits is refused by mode 2, taken by mode 7 and by no ceiling at all.
    auto x = SpeechLikeCoefficients(random, 3.0f);
    const auto wide = EncodeCoefficients(encoder, x, 7);
    // 480 is mode 2's budget; a louder frame makes mode 7 spend more than that.
    ASSERT_GT(encoder.totalBits, 480);
    EXPECT_EQ(Decode(decoder, wide, 2, out, wide.size()), -5);
    EXPECT_EQ(Decode(decoder, wide, 7, out, wide.size()), static_cast<int>(wide.size()));
    EXPECT_EQ(Decode(decoder, wide, -1, out, wide.size()), static_cast<int>(wide.size()));
    // A length far past the buffer is capped, then refused by the length check.
    std::vector<uint8_t> big(5000, 0);
    std::copy(wide.begin(), wide.end(), big.begin());
    // A stated length of 5000 is capped to the buffer, which still does not match the frame's real
    // length, so the frame is refused.
    EXPECT_EQ(Decode(decoder, big, 7, out, big.size()), -5);
    // Ceilings 0 and 16 are not valid modes and give -3.
    EXPECT_EQ(Decode(decoder, wide, 0, out, wide.size()), -3);
    EXPECT_EQ(Decode(decoder, wide, 16, out, wide.size()), -3);
    TollhavenDecoder wrongRate(44100, 3);
    EXPECT_EQ(wrongRate.status, -2);
    EXPECT_EQ(Decode(wrongRate, wide, 7, out, wide.size()), -2);
}

TEST(FrameDecoder, HighBandFillByClass) {
    std::mt19937 random(8);
    const auto x = SpeechLikeCoefficients(random, 2.0f);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out;
    // Class 0 (mode 10): all 19 bands coded, nothing filled, 312 onward silent.
    TollhavenEncoder encoder(16000, 3);
    auto frame = EncodeCoefficients(encoder, x, 10);
    ASSERT_EQ(Decode(decoder, frame, 10, out, frame.size()), static_cast<int>(frame.size()));
    // Class 0 codes all 19 bands, ending at 312, so the last 8 coefficients stay silent.
    for (int s = 0; s < 3; ++s)
        for (int k = 312; k < 320; ++k) EXPECT_EQ(out[s * 320 + k], 0.0f);
    // Class 7 (mode 1): 144 to 287 are filled from 24 onward, at a falling tilt; each value is the
    // source's normalised value mixed with noise, then scaled by its band's level.
    frame = EncodeCoefficients(encoder, x, 1);
    ASSERT_EQ(Decode(decoder, frame, 1, out, frame.size()), static_cast<int>(frame.size()));
    for (int s = 0; s < 3; ++s) {
        double power = 0;
        // Mode 1 codes bands only up to 144, so any power in 144 to 287 comes from the fill.
        for (int k = 144; k < 288; ++k) power += double(out[s * 320 + k]) * out[s * 320 + k];
        EXPECT_GT(power, 0.0);
        for (int k = 288; k < 320; ++k) EXPECT_EQ(out[s * 320 + k], 0.0f);
    }
    // Class 2: coefficients 264 to 287 filled from 216; the frame is made by hand from a mode-7 frame's
    // fields with the class changed (class 2 codes one band fewer than class 1).
    CodecBitBuffer bits;
    // Class 2 with the field layout of HandMadeFrame: 18 energies per sub-block, but only 17 coded
    // bands.
    bits.WriteBits(3, 2);
    for (int s = 0; s < 3; ++s) {
        if (s > 0) bits.WriteBits(1, 0);
        bits.WriteBits(5, 28);                           // first energy 0
        for (int j = 1; j < 18; ++j) bits.WriteBits(2, 3);
    }
    // Offset -21 and no increments, so every coded band is category 0.
    bits.WriteBits(5, 0);
    bits.WriteBits(5, 0);
    std::vector<uint8_t> hand((bits.Position() + 7) / 8);
    bits.TakeBytes(hand.data(), hand.size());
    ASSERT_EQ(Decode(decoder, hand, -1, out, hand.size()), static_cast<int>(hand.size()));
    EXPECT_EQ(decoder.codedBands, 17);
    for (int s = 0; s < 3; ++s) {
        // 264 to 287 is band 17, the band that class 2 leaves uncoded below 288, and every value
        // there must be nonzero.
        for (int k = 264; k < 288; ++k) EXPECT_NE(out[s * 320 + k], 0.0f);
        for (int k = 288; k < 320; ++k) EXPECT_EQ(out[s * 320 + k], 0.0f);
    }
}

TEST(FrameDecoder, DecodingTwiceDiffersOnlyWhereNoiseWasDrawn) {
    std::mt19937 random(12);
    const auto x = SpeechLikeCoefficients(random, 0.3f);
    TollhavenEncoder encoder(16000, 3);
    const auto frame = EncodeCoefficients(encoder, x, 2);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> first, second;
    ASSERT_GT(Decode(decoder, frame, 2, first, frame.size()), 0);
    // The noise seed is shared across decodes: the second decode must advance it, so its draws
    // differ from the first decode's.
    const uint32_t seedBefore = TollhavenNoise::Seed();
    ASSERT_GT(Decode(decoder, frame, 2, second, frame.size()), 0);
    EXPECT_NE(TollhavenNoise::Seed(), seedBefore);
    int noisy = 0, exact = 0;
    for (int s = 0; s < 3; ++s) {
        for (int j = 0; j < decoder.codedBands; ++j) {
            const int c = decoder.categories[s][j];
            for (int k = tollhaven::kBandStarts[j]; k < tollhaven::kBandStarts[j] + tollhaven::kBandWidths[j]; ++k) {
                // Noise is drawn for every coefficient of a category-0 band, and for zero
                // magnitudes in categories 1 to 3.
                const bool drawn = c == 0 || (c <= 3 && decoder.magnitudes[s][k] == 0);
                const int i = s * 320 + k;
                if (drawn) {
                    noisy += first[i] != second[i];
                } else {
                    // Every coefficient without noise comes from the frame alone and must match
                    // exactly.
                    ASSERT_EQ(first[i], second[i]) << s << " " << k;
                    ++exact;
                }
            }
        }
    }
    EXPECT_GT(noisy, 0);
    EXPECT_GT(exact, 0);
}

TEST(TollhavenNoise, FollowsItsRecurrenceOverANormalTable) {
    const float* table = TollhavenNoise::Table();
    double sum = 0, square = 0;
    float low = 0, high = 0;
    for (uint32_t i = 0; i < TollhavenNoise::kTableSize; ++i) {
        sum += table[i];
        square += double(table[i]) * table[i];
        low = std::min(low, table[i]);
        high = std::max(high, table[i]);
    }
    const double mean = sum / TollhavenNoise::kTableSize;
    // The table approximates a standard normal: mean near 0, standard deviation near 1, and tails
    // past ±3.
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(square / TollhavenNoise::kTableSize - mean * mean), 1.0, 0.05);
    EXPECT_LT(low, -3.0f);
    EXPECT_GT(high, 3.0f);
    const uint32_t seed = TollhavenNoise::Seed();
    // The seed advances as seed × 22695477 + 1 modulo 2^32, and its top 13 bits, seed >> 19, index
    // the table.
    const uint32_t next = seed * 22695477u + 1u;
    // NextIndex advances the seed once, and Next advances it again before its lookup, so these two
    // checks depend on this order.
    EXPECT_EQ(TollhavenNoise::NextIndex(), next >> 19);
    EXPECT_EQ(TollhavenNoise::Next(), table[(next * 22695477u + 1u) >> 19]);
}

}  // namespace
