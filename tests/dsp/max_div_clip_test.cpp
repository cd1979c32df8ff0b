// Maximum, division by elements and clipping at every level, with the SSE division's estimate.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <limits>
#include <random>

#include "dsp/max_div_clip.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// Sets the quiet bit of a NaN and leaves every other value unchanged. The maximum model uses it
// because the generic build returns a quieted NaN where the SSE builds keep the destination's
// bits.
float Quiet(float x) { return IsNaN(x) ? FromBits(BitsOf(x) | 0x00400000u) : x; }

// The SSE builds' refined reciprocal estimate of value / x, with this processor's estimate instruction.
float HostEstimate(float value, float x)
{
    // _mm_rcp_ss gives only an approximate reciprocal, and its bits can differ between processors.
    // So the expected bits are computed on this host with the same instruction, not taken from a
    // table.
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
    const float q0 = value * r;
    // e is the relative error of the estimate r, so 1/x = r / (1 - e).
    const float e = 1.0f - x * r;
    const float t = e * q0 + q0;
    // This expands to q0 (1 + e + e^2), the first terms of 1/(1 - e). It uses the same order of
    // multiplies and adds as the builds, because the tests compare the bits.
    return q0 + t * e;
}

// What the build of `level` makes of value / x[0..len) written at address p; sets zero for a zero divisor.
std::vector<float> ModelDivision(float value, const std::vector<float>& x, size_t len, uintptr_t p,
                                 DspProcessorLevel level, bool& zero)
{
    std::vector<float> out(len);
    zero = false;
    // A divisor of -0.0 also compares equal to 0.0, so either signed zero sets the flag.
    for (size_t i = 0; i < len; ++i) zero = zero || x[i] == 0.0f;
    if (level == dspLevelGeneric) {
        // Turns a dividend of -0.0 into +0.0 and leaves a NaN dividend as it is. For example, -0.0
        // / 5 is modelled as +0.0 in the generic build.
        const float v = value == 0.0f ? 0.0f : value;
        // A zero or NaN dividend fails both comparisons, so it gets the negative default NaN. A
        // positive dividend gets +inf and a negative one gets -inf.
        const float overZero = v > 0 ? kInf : v < 0 ? -kInf : FromBits(0xFFC00000u);
        // A zero divisor of either sign gives overZero, so the sign of the result depends only on
        // the dividend. For example, 2 / -0.0 is +inf.
        for (size_t i = 0; i < len; ++i) out[i] = x[i] == 0.0f ? overZero : v / x[i];
        return out;
    }
    // Cut into groups as the SSE builds do; a group with a zero divisor is divided element by element.
    std::vector<size_t> groups;
    size_t i = 0;
    // An address that is not a multiple of 4 cannot reach 16-byte alignment, so the whole run is
    // cut into fours from the start.
    if (p % 4) {
        for (; i + 4 <= len; i += 4) groups.push_back(4);
    } else {
        // A single element first moves an address at 4 mod 16 to 8, or one at 12 mod 16 to 16. For
        // example, at 4 mod 16 with len 7 the groups are 1, 2, 4; at 12 mod 16 they are 1, 4, 2.
        if ((p % 16 == 4 || p % 16 == 12) && len >= 1) groups.push_back(1), i += 1;
        // A pair moves an address at 8 mod 16 onto a 16-byte boundary, after any single element
        // has been taken.
        if ((p + 4 * i) % 16 == 8 && len - i >= 2) groups.push_back(2), i += 2;
        for (; i + 4 <= len; i += 4) groups.push_back(4);
    }
    // The tail after the fours is at most one pair and then one single element.
    if (len - i >= 2) groups.push_back(2), i += 2;
    if (len - i == 1) groups.push_back(1);
    // Unlike the generic model, a zero or NaN dividend here gives the positive default NaN. The
    // sign of a zero dividend is not normalised, because it only decides between the two
    // infinities.
    const float overZero = value > 0 ? kInf : value < 0 ? -kInf : FromBits(0x7FC00000u);
    size_t start = 0;
    for (size_t size : groups) {
        bool hasZero = false;
        // One zero divisor anywhere in a group makes the whole group divide exactly. Groups
        // without a zero take the estimate.
        for (size_t k = start; k < start + size; ++k) hasZero = hasZero || x[k] == 0.0f;
        for (size_t k = start; k < start + size; ++k) {
            if (!hasZero)
                out[k] = HostEstimate(value, x[k]);
            else
                out[k] = x[k] == 0.0f ? overZero : IsNaN(x[k]) ? FromBits(0x7FC00000u) : value / x[k];
        }
        start += size;
    }
    return out;
}

float ModelClip(float x, float level, bool sse)
{
    if (sse) {
        // 0.0f - level gives +0.0 for either signed zero, where -level would give -0.0 for +0.0.
        const float top = level, bottom = 0.0f - level;
        // A NaN element fails x < top, so it is replaced by level. A NaN level makes m NaN, and
        // the next comparison then returns bottom, which is also NaN.
        const float m = x < top ? x : top;
        return m > bottom ? m : bottom;
    }
    // A NaN element or a NaN level fails the comparison and is returned unchanged. The negative
    // bound comes from flipping the sign bit, so a level of -0.0 clips a negative element to +0.0.
    if ((x < 0 ? -x : x) > level) return x < 0 ? FromBits(BitsOf(level) ^ 0x80000000u) : level;
    return x;
}

using DspMaxDivClip = DspRandomVectors;

TEST_F(DspMaxDivClip, MaximumKeepsTheDestinationOnTiesAndNaNs)
{
    forEachDspLevel([&](DspProcessorLevel) {
        // The expected results come from a strict a > b. 7 beats 2, a NaN on either side keeps the
        // destination, and the two zero cases keep the destination's sign.
        const float src[5] = {7.0f, kNaN, 3.0f, -0.0f, 0.0f};
        std::vector<float> dst = {2.0f, 5.0f, kNaN, 0.0f, -0.0f};
        EXPECT_EQ(dspMaxF32InPlace(src, dst.data(), 5), dspOk);
        EXPECT_TRUE(SameBits(dst, {7.0f, 5.0f, kNaN, 0.0f, -0.0f}));
    });
}

TEST_F(DspMaxDivClip, MaximumAgainstTheModel)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspMaxF32InPlace(c.a, c.b, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                // Bit for bit: the SSE builds keep the destination's bits, the generic build quiets a NaN.
                ASSERT_TRUE(SameBits(r.b, Map(r.len, [&](size_t i) {
                    // Because the comparison is strict, ties and NaNs on either side keep b[i].
                    return a[i] > b[i] ? a[i] : level == dspLevelGeneric ? Quiet(b[i]) : b[i];
                })));
            });
    });
}

TEST_F(DspMaxDivClip, DivisionDocumentedValues)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        std::vector<float> v = {4.0f, 0.0f, -0.0f, -8.0f};
        // Both +0.0 and -0.0 divisors give +inf here, since only the dividend's sign counts.
        EXPECT_EQ(dspDivConstByF32InPlace(2.0f, v.data(), 4), dspWarnDivideByZero);
        // The group holds a zero, so every build divides exactly.
        EXPECT_TRUE(SameBits(v, {0.5f, kInf, kInf, -0.25f}));
        std::vector<float> w = {0.0f};
        EXPECT_EQ(dspDivConstByF32InPlace(-1.0f, w.data(), 1), dspWarnDivideByZero);
        EXPECT_EQ(w[0], -kInf);
        std::vector<float> z = {0.0f, 5.0f, -5.0f};
        EXPECT_EQ(dspDivConstByF32InPlace(0.0f, z.data(), 3), dspWarnDivideByZero);
        // 0/0 gives the default NaN, positive for SSE and negative for generic. The nonzero
        // divisors give zeros whose sign follows the divisor's.
        EXPECT_TRUE(SameBits(z, {FromBits(sse ? 0x7FC00000u : 0xFFC00000u), 0.0f, -0.0f}));
        std::vector<float> n = {kNaN, 2.0f};
        w[0] = -0.0f;
        // A NaN dividend over a zero divisor gives each build's default NaN, the same pattern as
        // 0/0.
        EXPECT_EQ(dspDivConstByF32InPlace(kNaN, w.data(), 1), dspWarnDivideByZero);
        EXPECT_EQ(BitsOf(w[0]), sse ? 0x7FC00000u : 0xFFC00000u);
        EXPECT_EQ(dspDivConstByF32InPlace(1.0f, n.data(), 2), dspOk);  // a NaN divisor is no zero
        // Only NaN-ness is checked for a NaN divisor, not its bits.
        EXPECT_TRUE(IsNaN(n[0]));
    });
}

TEST_F(DspMaxDivClip, SseDivisionGroups)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        // Only the SSE builds cut the input into groups, so the generic build has nothing to test
        // here.
        if (level == dspLevelGeneric) return;
        // With 16-byte alignment there is no leading single or pair, so the input is cut into
        // three groups of four. Index 2 makes the first group exact, and the other two use the
        // estimate.
        alignas(16) float v[12] = {3.0f, 7.0f, 0.0f, 11.0f, 3.0f, 7.0f, 13.0f, 11.0f, 17.0f, 19.0f, 23.0f, 29.0f};
        const std::vector<float> in(v, v + 12);
        EXPECT_EQ(dspDivConstByF32InPlace(-5.0f, v, 12), dspWarnDivideByZero);
        for (size_t i = 0; i < 12; ++i) {
            const float expected = i == 2 ? -kInf : i < 4 ? -5.0f / in[i] : HostEstimate(-5.0f, in[i]);
            EXPECT_EQ(BitsOf(v[i]), BitsOf(expected)) << i;
        }
        // An infinite divisor gives NaN through the estimate, a signed zero beside a zero divisor.
        alignas(16) float inf[8] = {kInf, 1.0f, 2.0f, 3.0f, -kInf, 0.0f, 2.0f, 3.0f};
        // In the first group, rcp(inf) is 0 and e = 1 - inf*0 is NaN, so the estimate is NaN. The
        // second group holds a zero and divides exactly, and 1 / -inf gives -0.0.
        EXPECT_EQ(dspDivConstByF32InPlace(1.0f, inf, 8), dspWarnDivideByZero);
        EXPECT_TRUE(IsNaN(inf[0]));
        EXPECT_EQ(BitsOf(inf[4]), 0x80000000u);
    });
}

TEST_F(DspMaxDivClip, DivisionAgainstTheModel)
{
    std::vector<float> divisors = b;
    // Starting at index 3, every 29th divisor becomes a zero, +0.0 at odd indices and -0.0 at even
    // ones. This mixes both signs and leaves groups with and without a zero.
    for (size_t i = 3; i < divisors.size(); i += 29) divisors[i] = (i % 2) ? 0.0f : -0.0f;
    for (float value : {2.0f, -3.5f, 0.0f, -0.0f, kNaN, kInf, 1e-30f}) {
        SCOPED_TRACE(value);
        forEachDspLevel([&](DspProcessorLevel level) {
            ForEachElementwiseCase(
                divisors, a, [&](const ElementwiseCase& c) { return dspDivConstByF32InPlace(value, c.a, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    bool zero = false;
                    // The divisor's address is passed because in the SSE builds the group cut, and
                    // so which elements are estimated, depends on it.
                    const std::vector<float> expected = ModelDivision(value, divisors, r.len, r.aAddress, level, zero);
                    ASSERT_EQ(r.status, zero ? dspWarnDivideByZero : dspOk);
                    ASSERT_TRUE(SameValues(r.a, expected));
                });
        });
    }
}

TEST_F(DspMaxDivClip, DivisionEstimateStaysWithinItsBound)
{
    const std::vector<float> values = RandomPositiveNormals(4096, rng);
    forEachDspLevel([&](DspProcessorLevel) {
        std::vector<float> v(values.begin(), values.end());
        // The divisors are positive normals, so there is no zero and the status must be dspOk.
        ASSERT_EQ(dspDivConstByF32InPlace(3.0f, v.data(), static_cast<int>(v.size())), dspOk);
        for (size_t i = 0; i < v.size(); ++i) {
            const double exact = 3.0 / values[i];
            if (std::fabs(exact) > 1e37 || std::fabs(exact) < 1e-37) continue;  // the estimate's range ends there
            // A relative bound of 2^-21 is looser than the 2^-24 of a correctly rounded quotient,
            // which leaves room for the refined estimate.
            ASSERT_LE(std::fabs(v[i] - exact), std::fabs(exact) * std::ldexp(1.0, -21)) << values[i];
        }
    });
}

TEST_F(DspMaxDivClip, ClippingDocumentedValues)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        std::vector<float> v = {0.5f, 2.0f, -3.0f, kInf, -kInf, -0.0f};
        EXPECT_EQ(dspClipMagnitudeF32InPlace(v.data(), 6, 1.0f), dspOk);
        // Infinities clip to the bound of their sign. -0.0 is not above the level, so it keeps its
        // bits.
        EXPECT_TRUE(SameBits(v, {0.5f, 1.0f, -1.0f, 1.0f, -1.0f, -0.0f}));
        std::vector<float> untouched = {5.0f, -5.0f};
        // A negative level is refused before any element is written.
        EXPECT_EQ(dspClipMagnitudeF32InPlace(untouched.data(), 2, -1.0f), dspErrNegativeLevel);
        EXPECT_EQ(untouched, (std::vector<float>{5.0f, -5.0f}));

        std::vector<float> nan = {kNaN, 2.0f};
        EXPECT_EQ(dspClipMagnitudeF32InPlace(nan.data(), 2, 1.0f), dspOk);
        EXPECT_TRUE(sse ? nan[0] == 1.0f : IsNaN(nan[0]));
        std::vector<float> byNaN = {3.0f, -4.0f};
        EXPECT_EQ(dspClipMagnitudeF32InPlace(byNaN.data(), 2, kNaN), dspOk);
        // A NaN level turns every element into NaN in the SSE builds and leaves elements unchanged
        // in the generic build.
        EXPECT_EQ(IsNaN(byNaN[0]) && IsNaN(byNaN[1]), sse);
        for (float zero : {0.0f, -0.0f}) {
            std::vector<float> w = {-2.0f, 3.0f, -0.0f};
            EXPECT_EQ(dspClipMagnitudeF32InPlace(w.data(), 3, zero), dspOk);
            const uint32_t toward = std::signbit(zero) ? 0u : 0x80000000u;  // what a negative element gets
            // The SSE min-then-max ends on bottom, which is +0.0 for both signed zeros, so every
            // element becomes +0.0.
            if (sse)
                EXPECT_TRUE(SameBits(w, {0.0f, 0.0f, 0.0f}));
            else
                EXPECT_TRUE(SameBits(w, {FromBits(toward), FromBits(toward ^ 0x80000000u), -0.0f}));
        }
    });
}

TEST_F(DspMaxDivClip, ClippingAgainstTheModel)
{
    // The levels cover both signed zeros, NaN and infinity, the cases where the two builds' models
    // differ.
    for (float level : {1.0f, 1e-3f, 1e20f, 0.0f, -0.0f, kNaN, kInf}) {
        SCOPED_TRACE(level);
        forEachDspLevel([&](DspProcessorLevel build) {
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspClipMagnitudeF32InPlace(c.a, static_cast<int>(c.len), level); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    ASSERT_TRUE(SameValues(r.a, Map(r.len, [&](size_t i) { return ModelClip(a[i], level, build != dspLevelGeneric); })));
                });
        });
    }
}

TEST_F(DspMaxDivClip, ArgumentChecksWriteNothing)
{
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer out(16, 0);
        float* p = out.as<float>();
        // The null pointer is reported even though the length is also invalid, so the pointers are
        // checked before the length.
        EXPECT_EQ(dspMaxF32InPlace(nullptr, p, -1), dspErrNullPointer);
        EXPECT_EQ(dspMaxF32InPlace(a.data(), nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(dspMaxF32InPlace(a.data(), p, 0), dspErrLength);
        EXPECT_EQ(dspDivConstByF32InPlace(1.0f, nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspDivConstByF32InPlace(1.0f, p, -7), dspErrLength);
        EXPECT_EQ(dspClipMagnitudeF32InPlace(nullptr, -1, -1.0f), dspErrNullPointer);
        // The length is checked before the level: a length of 0 with a negative level gives
        // dspErrLength.
        EXPECT_EQ(dspClipMagnitudeF32InPlace(p, 0, -1.0f), dspErrLength);
        EXPECT_EQ(dspClipMagnitudeF32InPlace(p, 4, -1.0f), dspErrNegativeLevel);
        EXPECT_TRUE(out.RegionUntouched());
    });
}

}  // namespace
