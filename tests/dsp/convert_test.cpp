// Sample conversions at every level: the documented values, a reference model over every length and
// alignment, and the caller's floating-point control left as it was.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/convert.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// The result rules: the product x * 2^-scale, NaN handling, the rounding rule, saturation. The SSE
// builds form the factor and the product in single precision (0 from scale 150 on, +infinity from -128
// down) and let a NaN through the minimum as 32767 unless the NaN pass of rounding 0 and 1 catches it.
int16_t ReferenceF32ToS16(float x, int rounding, int scale, bool sse)
{
    // Rounding 0 and 1 have their own NaN pass, so a NaN gives 0 under them in every build; any
    // other rounding value (2, -1, 77 in these tests) gives 0 only in the generic build and 32767
    // in the SSE builds.
    const bool exactRule = rounding == 0 || rounding == 1;
    if (IsNaN(x)) return exactRule || !sse ? 0 : 32767;
    long double y;
    if (sse) {
        // The factor is formed in float as the SSE builds form it: scale 150 and up underflows to
        // 0, scale -128 and below overflows to +infinity, and scale -15 gives 32768 exactly.
        const float factor = scale >= 150 ? 0.0f : scale <= -128 ? kInf : std::ldexp(1.0f, -scale);
        const float product = scale != 0 ? x * factor : x;
        // 0 times infinity or infinity times 0 is NaN in float. For example, x = 0 at scale -128
        // or x = -infinity at scale 150 both end here as 32767.
        if (IsNaN(product)) return 32767;
        y = product;
    } else {
        // The generic model multiplies in long double, which holds 2^-150 and 2^128 without under-
        // or overflow. So -infinity at scale 150 still saturates to -32768, and 0 at scale -128
        // stays 0.
        y = static_cast<long double>(x) * std::ldexp(1.0L, -scale);
    }
    // Saturation comes before rounding, so infinities and huge products never reach the integer
    // cast.
    if (y > 32767.0L) return 32767;
    if (y < -32768.0L) return -32768;
    // Truncation for 0, nearbyint in the current mode (ties to even by default) for 1, and half
    // away from zero for any other value. For 2.5 that gives 2, 2 and 3.
    const long double r = rounding == 0 ? std::trunc(y) : rounding == 1 ? std::nearbyint(y) : std::round(y);
    return static_cast<int16_t>(r > 32767.0L ? 32767 : r < -32768.0L ? -32768 : static_cast<int>(r));
}

// Clamps the scale to [-112, 126] so that the factor stays a normal float. Scale 200 turns 1 into
// 2^-126, and scale -200 turns -32768 into -2^127.
float ReferenceS16ToF32(int16_t v, int scale)
{
    if (scale == 0) return v;
    const int s = scale > 126 ? 126 : scale < -112 ? -112 : scale;
    return std::ldexp(static_cast<float>(v), -s);
}

// Converts the values one call at a time and all in one call; both must give `expected`.
void ExpectConversions(const std::vector<float>& in, const std::vector<int16_t>& expected, int rounding, int scale)
{
    // The output is prefilled with 7 so that an element the kernel never writes shows up as a
    // mismatch.
    std::vector<int16_t> out(in.size(), 7);
    ASSERT_EQ(dspConvertF32ToS16(in.data(), out.data(), static_cast<int>(in.size()), rounding, scale), dspOk);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i], expected[i]) << "element " << in[i] << " rounding " << rounding << " scale " << scale;
        int16_t one = 7;
        // Each value is also converted alone, so a length-1 call must agree with the value's
        // result inside the batch.
        ASSERT_EQ(dspConvertF32ToS16(&in[i], &one, 1, rounding, scale), dspOk);
        EXPECT_EQ(one, expected[i]) << "single " << in[i] << " rounding " << rounding << " scale " << scale;
    }
}

TEST(DspConvertS16ToF32, DocumentedValues)
{
    forEachDspLevel([&](DspProcessorLevel) {
        const int16_t in[3] = {-32768, 32767, 1};
        float out[3];
        ASSERT_EQ(dspConvertS16ToF32(in, out, 3, 15), dspOk);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], 32767.0f / 32768.0f);
        EXPECT_EQ(out[2], std::ldexp(1.0f, -15));
        // Scale 200 is clamped to 126, so 1 becomes the smallest normal float.
        ASSERT_EQ(dspConvertS16ToF32(in, out, 3, 200), dspOk);
        EXPECT_EQ(out[2], std::numeric_limits<float>::min());  // 2^-126
        // Scale -200 is clamped to -112, and -32768 * 2^112 is -2^127.
        ASSERT_EQ(dspConvertS16ToF32(in, out, 3, -200), dspOk);
        EXPECT_EQ(out[0], -std::ldexp(1.0f, 127));
        ASSERT_EQ(dspConvertS16ToF32(in, out, 3, 0), dspOk);
        EXPECT_EQ(out[0], -32768.0f);
        EXPECT_EQ(out[1], 32767.0f);
    });
}

TEST(DspConvertS16ToF32, EveryLengthAndAlignmentMatchesTheModelBitForBit)
{
    std::mt19937 rng(5);
    std::vector<int16_t> samples(200);
    for (int16_t& s : samples) s = static_cast<int16_t>(rng());
    samples[3] = -32768;
    samples[4] = 32767;
    // The list holds the clamp edges 126/127 and -112/-113, which give identical factors in pairs,
    // plus values far outside the range.
    const int scales[] = {0, 15, -15, 1, 126, 127, 500, -112, -113, -100000};
    forEachDspLevel([&](DspProcessorLevel) {
        ForLengthsAndAlignments([&](size_t len, size_t a, size_t b) {
            // Indexing by len + a cycles through every scale across the lengths and alignments.
            const int scale = scales[(len + a) % (sizeof scales / sizeof scales[0])];
            // Sizes are in bytes: 2 per int16 sample in and 4 per float out, starting at offsets a
            // and b.
            GuardedBuffer src(2 * len, a), dst(4 * len, b);
            src.Load(samples.data(), 2 * len);
            // A zero length is rejected with dspErrLength, and the loop below then checks that
            // nothing was written.
            ASSERT_EQ(dspConvertS16ToF32(src.as<int16_t>(), dst.as<float>(), static_cast<int>(len), scale),
                      len ? dspOk : dspErrLength);
            const std::vector<float> out = dst.Read<float>(len);
            for (size_t i = 0; i < len; ++i)
                ASSERT_EQ(BitsOf(out[i]), BitsOf(ReferenceS16ToF32(samples[i], scale))) << i << " scale " << scale;
            ASSERT_TRUE(dst.GuardsIntact()) << len << " " << a << " " << b;
            if (!len) {
                ASSERT_TRUE(dst.RegionUntouched());
            }
        });
    });
}

TEST(DspConvertF32ToS16, DocumentedValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    forEachDspLevel([&](DspProcessorLevel level) {
        // Rounding 1 ties to even: 2.5 gives 2 and -2.5 gives -2. 32767.5 and -32768.5 lie outside
        // the range and saturate before any rounding.
        ExpectConversions({0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 32766.5f, 32767.5f, -32768.5f},
                          {0, 2, 2, 0, -2, -2, 32766, 32767, -32768}, 1, 0);
        ExpectConversions({1.9f, -1.9f, 32767.9f, -32768.9f}, {1, -1, 32767, -32768}, 0, 0);
        for (int rounding : {2, -1, 77}) {
            // 0.5 - 2^-25 lies just below a half and must give 0. Adding 0.5 in float and
            // truncating would turn it into 1.
            ExpectConversions({0.5f, -0.5f, 2.5f, -2.5f, 0.5f - std::ldexp(1.0f, -25), 1.5f - std::ldexp(1.0f, -23),
                               32766.5f, -32768.5f},
                              {1, -1, 3, -3, 0, 1, 32767, -32768}, rounding, 0);
        }
        for (int rounding : {0, 1, 2}) {
            ExpectConversions({-0.0f, kInf, -kInf, 1e10f, -1e10f}, {0, 32767, -32768, 32767, -32768}, rounding, 0);
        }
        // A NaN gives 0 under rounding 0 and 1 everywhere, and leaves its neighbours alone.
        for (int rounding : {0, 1}) {
            ExpectConversions({3.0f, nan, -nan, 4.0f}, {3, 0, 0, 4}, rounding, 0);
            // Scale -13 multiplies by 8192: 3 gives 24576, and 4 gives 32768, which saturates to
            // 32767.
            ExpectConversions({3.0f, nan, -nan, 4.0f}, {24576, 0, 0, 32767}, rounding, -13);
        }
        // Under half-away rounding a NaN gives 0 only in the generic build.
        const int16_t halfAwayNaN = level == dspLevelGeneric ? 0 : 32767;
        ExpectConversions({3.0f, nan, 4.0f}, {3, halfAwayNaN, 4}, 2, 0);
        // The playback device's setting.
        ExpectConversions({1.0f, -1.0f, 0.5f, std::ldexp(1.0f, -16)}, {32767, -32768, 16384, 0}, 1, -15);
    });
}

TEST(DspConvertF32ToS16, ScalesOutsideTheSingleRange)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        // Scale 150 and more: the generic build's factor stays exact, the SSE factor is 0.
        ExpectConversions({kInf, -kInf, 1e30f, 3.0f}, {32767, sse ? int16_t{32767} : int16_t{-32768}, 0, 0}, 1, 150);
        ExpectConversions({kInf, -kInf, 1e30f}, {32767, sse ? int16_t{32767} : int16_t{-32768}, 0}, 2, 1000);
        // Scale -128 and less: the SSE factor is +infinity and 0 times it is NaN.
        ExpectConversions({0.0f, 1e-30f, -1e-30f, 1e-45f}, {sse ? int16_t{32767} : int16_t{0}, 32767, -32768, sse ? int16_t{32767} : int16_t{0}},
                          0, -128);
        ExpectConversions({0.0f, std::ldexp(1.0f, -140)}, {sse ? int16_t{32767} : int16_t{0}, sse ? int16_t{32767} : int16_t{0}}, 1, -130);
        // 2^-140 * 2^150 = 1024 in the generic build. In the SSE builds the factor is infinite.
        ExpectConversions({std::ldexp(1.0f, -140)}, {sse ? int16_t{32767} : int16_t{1024}}, 1, -150);
    });
}

TEST(DspConvertF32ToS16, EveryLengthAndAlignmentMatchesTheModel)
{
    std::mt19937 rng(9);
    std::vector<float> values = RandomFloats(200, rng);
    std::uniform_real_distribution<float> near(-40000.0f, 40000.0f);
    // Every third value is a multiple of 0.5 inside and just beyond the int16 range, so the tie
    // rules and saturation are both exercised.
    for (size_t i = 0; i < values.size(); i += 3) values[i] = std::round(near(rng) * 2.0f) / 2.0f;  // many halves
    // -5 takes the half-away branch like 2.
    const int roundings[] = {0, 1, 2, -5};
    const int scales[] = {0, -15, 15, 3, -3, 149, 150, 200, -127, -128, -140};
    forEachDspLevel([&](DspProcessorLevel level) {
        ForLengthsAndAlignments([&](size_t len, size_t a, size_t b) {
            const int rounding = roundings[(len + a) % 4];
            // The multiplier 3 keeps the scale cycle out of step with the rounding cycle, so the
            // two combine in many pairings.
            const int scale = scales[(len * 3 + a) % (sizeof scales / sizeof scales[0])];
            GuardedBuffer src(4 * len, a), dst(2 * len, b);
            src.Load(values.data(), 4 * len);
            ASSERT_EQ(dspConvertF32ToS16(src.as<float>(), dst.as<int16_t>(), static_cast<int>(len), rounding, scale),
                      len ? dspOk : dspErrLength);
            const std::vector<int16_t> out = dst.Read<int16_t>(len);
            for (size_t i = 0; i < len; ++i) {
                ASSERT_EQ(out[i], ReferenceF32ToS16(values[i], rounding, scale, level != dspLevelGeneric))
                    << "value " << values[i] << " rounding " << rounding << " scale " << scale;
            }
            ASSERT_TRUE(dst.GuardsIntact()) << len << " " << a << " " << b;
        });
    });
}

TEST(DspConvert, ScaleFactorSplats)
{
    using Splat = __m128 (*)(int);
    const Splat splats[][2] = {{dspScaleFactorSplatA_Sse2, dspScaleFactorSplatB_Sse2},
                               {dspScaleFactorSplatA_Sse3, dspScaleFactorSplatB_Sse3},
                               {dspScaleFactorSplatA_Ssse3, dspScaleFactorSplatB_Ssse3},
                               {dspScaleFactorSplatA_Sse41, dspScaleFactorSplatB_Sse41},
                               {dspScaleFactorSplatA_Avx, dspScaleFactorSplatB_Avx}};
    struct Case {
        int scale;
        float factor;
    };
    // The boundaries 149/150 and -127/-128, plus INT_MAX and INT_MIN, whose negation does not fit
    // in an int; both extremes must still give 0 and +infinity.
    const Case cases[] = {{15, std::ldexp(1.0f, -15)}, {-15, 32768.0f}, {149, std::ldexp(1.0f, -149)}, {150, 0.0f},
                          {INT_MAX, 0.0f}, {-127, std::ldexp(1.0f, 127)}, {-128, kInf}, {INT_MIN, kInf}};
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        for (Splat splat : splats[level - 1]) {
            for (const Case& c : cases) {
                float lanes[4];
                _mm_storeu_ps(lanes, splat(c.scale));
                // Comparing bits requires +0 rather than -0 and the same factor in all four lanes.
                for (float lane : lanes) EXPECT_EQ(BitsOf(lane), BitsOf(c.factor)) << DspLevelName(level) << " " << c.scale;
            }
        }
    }
}

TEST(DspConvert, X87TruncationLeavesTheControlWordAlone)
{
    uint16_t before, after;
    // fnstcw stores the x87 control word, which is compared after the calls.
    __asm__ volatile("fnstcw %0" : "=m"(before));
    EXPECT_EQ(dspTruncToInt32X87(2.7L), 2);
    EXPECT_EQ(dspTruncToInt32X87(-2.7L), -2);
    EXPECT_EQ(dspTruncToInt32X87(-32768.9L), -32768);
    // A value outside int32, and NaN, give INT_MIN.
    EXPECT_EQ(dspTruncToInt32X87(3e9L), INT_MIN);
    EXPECT_EQ(dspTruncToInt32X87(std::numeric_limits<long double>::quiet_NaN()), INT_MIN);
    __asm__ volatile("fnstcw %0" : "=m"(after));
    EXPECT_EQ(before, after);
}

TEST(DspConvert, ArgumentChecksWriteNothing)
{
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer f(16, 0), s(8, 0);
        const int16_t in16[4] = {1, 2, 3, 4};
        const float in32[4] = {1, 2, 3, 4};
        // A null pointer is reported ahead of the length check, even with a zero or negative
        // length.
        EXPECT_EQ(dspConvertS16ToF32(nullptr, f.as<float>(), 0, 0), dspErrNullPointer);
        EXPECT_EQ(dspConvertS16ToF32(in16, nullptr, -1, 0), dspErrNullPointer);
        EXPECT_EQ(dspConvertS16ToF32(in16, f.as<float>(), 0, 15), dspErrLength);
        EXPECT_EQ(dspConvertS16ToF32(in16, f.as<float>(), -4, 0), dspErrLength);
        EXPECT_EQ(dspConvertF32ToS16(nullptr, s.as<int16_t>(), -1, 1, 0), dspErrNullPointer);
        EXPECT_EQ(dspConvertF32ToS16(in32, nullptr, 0, 1, 0), dspErrNullPointer);
        EXPECT_EQ(dspConvertF32ToS16(in32, s.as<int16_t>(), 0, 1, -15), dspErrLength);
        EXPECT_EQ(dspConvertF32ToS16(in32, s.as<int16_t>(), -2, 2, 0), dspErrLength);
        // No rejected call wrote into either buffer.
        EXPECT_TRUE(f.RegionUntouched() && s.RegionUntouched());
    });
}

TEST(DspConvertF32ToS16, CallersControlRegisterSurvives)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[10] = {0.5f, 1.5f, 2.5f, -2.5f, nan, -1e20f, 7.25f, 0.75f, 3.5f, -0.5f};
    const uint32_t original = _mm_getcsr();
    forEachDspLevel([&](DspProcessorLevel) {
        // Rounding 1 under a caller who rounds toward zero still rounds ties to even.
        _mm_setcsr((original & ~0x6000u & ~0x3Fu) | 0x6000u);
        int16_t out[10];
        ASSERT_EQ(dspConvertF32ToS16(in, out, 10, 1, 0), dspOk);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(original);
        // Ties go to even (0.5 to 0, 3.5 to 4), 0.75 rounds up to 1, NaN gives 0, and -1e20
        // saturates.
        const int16_t expected[10] = {0, 2, 2, -2, 0, -32768, 7, 1, 4, 0};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << i;
        // The caller's toward-zero field is back after the call.
        EXPECT_EQ(after & 0x6000u, 0x6000u);
        EXPECT_EQ(after & 0x1u, 0u) << "the NaN left the invalid-operation flag set";

        for (int rounding : {0, 1, 2}) {
            _mm_setcsr(original & ~0x3Fu);
            ASSERT_EQ(dspConvertF32ToS16(in, out, 10, rounding, -3), dspOk);
            // Checks both the rounding field and the invalid-operation flag in one mask: the field
            // must equal the caller's, and the flag, cleared beforehand, must stay clear.
            EXPECT_EQ(_mm_getcsr() & 0x6001u, original & 0x6000u) << rounding;
            // A flag the caller had raised stays raised.
            _mm_setcsr(original | 0x1u);
            ASSERT_EQ(dspConvertF32ToS16(in, out, 10, rounding, 0), dspOk);
            EXPECT_EQ(_mm_getcsr() & 0x1u, 1u) << rounding;
            _mm_setcsr(original);
        }
    });
}

}  // namespace
