// The norms against a lane-by-lane model of their summation (float and double, at every alignment) and
// exact integer references (16-bit), with the worked values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/norm.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// Inf models the largest magnitude, L1 the sum of magnitudes and Squares the sum of squares. The
// difference kernels apply the same kinds to a[i] - b[i].
enum class Kind { Inf, L1, Squares };

// The lane model: which lane each element feeds and which +0 fills go with it, then the combination.
template <class T>
T Op(Kind kind, T acc, T v)
{
    // The comparison picks v whenever either side is NaN, as x86 MAXPS returns its second operand.
    // A NaN value therefore enters a lane, while a NaN already held in a lane is replaced by
    // whatever comes next, even a +0 fill.
    if (kind == Kind::Inf) return acc > v ? acc : v;
    // L1 and Squares add in the lane's own precision, so the order the model fixes decides the
    // rounding and must match the kernel's result exactly.
    return acc + v;
}

template <class T>
T ValueOf(Kind kind, T v)
{
    if (kind == Kind::Squares) return v * v;
    return std::fabs(v);  // clears the sign bit, NaN stays NaN
}

// Float: lanes A0..3, B0..3; loads of 1, 2 or 4 into A from lane 0 fill the rest with +0.
float ModelF32(Kind kind, const std::vector<float>& e, uintptr_t address)
{
    float A[4] = {}, B[4] = {};
    // Each load combines count values into lanes 0 to count-1 and a +0 into the remaining lanes.
    // This matters for Inf, where that +0 evicts a NaN held in a lane.
    const auto load = [&](float* lanes, size_t i, int count) {
        for (int l = 0; l < 4; ++l) lanes[l] = Op(kind, lanes[l], l < count ? ValueOf(kind, e[i + l]) : 0.0f);
    };
    const size_t n = e.size();
    size_t i = 0;
    // A pointer that is 4-byte aligned but not 16-byte aligned first takes the h elements before
    // the next 16-byte boundary. For address & 15 = 4, h = 3: two go into lanes 0 and 1, then one
    // more into lane 0. 8 gives h = 2 and 12 gives h = 1. Addresses not 4-byte aligned skip this
    // step.
    if ((address & 3) == 0 && (address & 15) != 0) {
        const size_t h = (16 - (address & 15)) / 4;
        // If the vector ends at or before the boundary (n <= h), the head is skipped and all
        // elements go through the tail steps from index 0.
        if (n > h) {
            if (h >= 2) load(A, 0, 2);
            if (h % 2) load(A, h - 1, 1);
            i = h;
        }
    }
    // Eight elements per step go four into A and four into B. The rest is taken as 4, 2 and 1
    // elements, all into A starting at lane 0.
    for (; i + 8 <= n; i += 8) load(A, i, 4), load(B, i + 4, 4);
    if (n - i >= 4) load(A, i, 4), i += 4;
    if (n - i >= 2) load(A, i, 2), i += 2;
    if (n - i == 1) load(A, i, 1);
    float C[4];
    for (int j = 0; j < 4; ++j) C[j] = Op(kind, A[j], B[j]);
    // A and B combine lane by lane first. Then lanes 1 and 3 and lanes 0 and 2 combine, with the
    // pair from lanes 1 and 3 as the left operand.
    return Op(kind, Op(kind, C[1], C[3]), Op(kind, C[0], C[2]));
}

double ModelF64(Kind kind, const std::vector<double>& e, uintptr_t address)
{
    double A[2] = {}, B[2] = {};
    const auto load = [&](double* lanes, size_t i, int count) {
        for (int l = 0; l < 2; ++l) lanes[l] = Op(kind, lanes[l], l < count ? ValueOf(kind, e[i + l]) : 0.0);
    };
    const size_t n = e.size();
    size_t i = 0;
    // Doubles use two lanes. A pointer 8 bytes past a 16-byte boundary feeds one element into A0
    // first. Then four per step go two into A and two into B, with tails of 2 and 1 into A.
    if ((address & 15) == 8) load(A, 0, 1), i = 1;
    for (; i + 4 <= n; i += 4) load(A, i, 2), load(B, i + 2, 2);
    if (n - i >= 2) load(A, i, 2), i += 2;
    if (n - i == 1) load(A, i, 1);
    return Op(kind, Op(kind, A[0], B[0]), Op(kind, A[1], B[1]));
}

using F32One = void (*)(const float*, int, float*);
using F32Two = void (*)(const float*, const float*, int, float*);
using F64One = void (*)(const double*, int, double*);
using F64Two = void (*)(const double*, const double*, int, double*);
// The first two levels have null entries in these tables, so the tests using them skip levels
// below dspLevelSse3.
#define SSE3_LEVEL_BUILDS(name) {nullptr, nullptr, name##_Sse3, name##_Ssse3, name##_Sse41, name##_Avx}
const F32One kInfF32[] = DSP_SSE_LEVEL_BUILDS(dspNormInfF32);
const F32One kL1F32[] = DSP_SSE_LEVEL_BUILDS(dspNormL1F32);
// Rows follow kKinds (maximum, sum of magnitudes, sum of squares), and each row is indexed by
// level.
const F32Two kDiffF32[3][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspNormDiffInfF32), DSP_SSE_LEVEL_BUILDS(dspNormDiffL1F32),
                                           DSP_SSE_LEVEL_BUILDS(dspSumSquaresDiffF32)};
const F64One kOneF64[3][dspLevelCount] = {SSE3_LEVEL_BUILDS(dspNormInfF64), SSE3_LEVEL_BUILDS(dspNormL1F64), SSE3_LEVEL_BUILDS(dspSumSquaresF64)};
const F64Two kDiffF64[3][dspLevelCount] = {SSE3_LEVEL_BUILDS(dspNormDiffInfF64), SSE3_LEVEL_BUILDS(dspNormDiffL1F64),
                                           SSE3_LEVEL_BUILDS(dspSumSquaresDiffF64)};
const Kind kKinds[3] = {Kind::Inf, Kind::L1, Kind::Squares};

TEST(Norms, FloatKernelsFollowTheirLanesAtEveryAlignment)
{
    std::mt19937 rng(17);
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (size_t len : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 100}) {
            // Finite values of many magnitudes, NaNs among them for the maximum.
            const std::vector<float> a = RandomFloats(len, rng, true), b = RandomFloats(len, rng, true);
            for (size_t offset : {0, 1, 4, 8, 12}) {
                // b is placed 8 bytes further from alignment than a, yet the model gets only a's
                // address. The second operand's alignment must therefore not change how elements
                // are split among lanes.
                GuardedBuffer pa(4 * len, offset), pb(4 * len, (offset + 8) % 16);
                pa.Load(a.data(), 4 * len);
                pb.Load(b.data(), 4 * len);
                const uintptr_t address = reinterpret_cast<uintptr_t>(pa.data());
                std::vector<float> diff(len);
                // The difference is rounded to float before the model takes its magnitude or
                // square, so the diff kernels are held to that rounding.
                for (size_t i = 0; i < len; ++i) diff[i] = a[i] - b[i];
                float out = 0;
                const int n = static_cast<int>(len);
                kInfF32[level](pa.as<float>(), n, &out);
                EXPECT_TRUE(SameValue(out, ModelF32(Kind::Inf, a, address))) << "inf, len " << len << ", offset " << offset;
                kL1F32[level](pa.as<float>(), n, &out);
                EXPECT_TRUE(SameValue(out, ModelF32(Kind::L1, a, address))) << "L1, len " << len << ", offset " << offset;
                for (int k = 0; k < 3; ++k) {
                    kDiffF32[k][level](pa.as<float>(), pb.as<float>(), n, &out);
                    EXPECT_TRUE(SameValue(out, ModelF32(kKinds[k], diff, address))) << "diff kind " << k << ", len " << len << ", offset " << offset;
                }
                if (level < dspLevelSse3) continue;
                std::vector<double> da(len), db(len), dd(len);
                // The double inputs come from the float ones, with a scaled by 1.5 and b divided
                // by 3. They are placed in their own guarded buffers at the same offsets.
                for (size_t i = 0; i < len; ++i) da[i] = a[i] * 1.5, db[i] = b[i] / 3.0, dd[i] = da[i] - db[i];
                GuardedBuffer qa(8 * len, offset), qb(8 * len, (offset + 8) % 16);
                qa.Load(da.data(), 8 * len);
                qb.Load(db.data(), 8 * len);
                const uintptr_t daddress = reinterpret_cast<uintptr_t>(qa.data());
                double dout = 0;
                for (int k = 0; k < 3; ++k) {
                    kOneF64[k][level](qa.as<double>(), n, &dout);
                    const double m1 = ModelF64(kKinds[k], da, daddress);
                    // Doubles are compared bit for bit, with any two NaNs accepted as equal.
                    EXPECT_TRUE(std::memcmp(&dout, &m1, 8) == 0 || (std::isnan(dout) && std::isnan(m1))) << "F64 kind " << k << ", len " << len;
                    kDiffF64[k][level](qa.as<double>(), qb.as<double>(), n, &dout);
                    const double m2 = ModelF64(kKinds[k], dd, daddress);
                    EXPECT_TRUE(std::memcmp(&dout, &m2, 8) == 0 || (std::isnan(dout) && std::isnan(m2))) << "F64 diff kind " << k << ", len " << len;
                }
            }
        }
    }
}

TEST(Norms, FloatWorkedValues)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        // out starts at 1 so a kernel that wrote nothing would fail. -0.0 has magnitude +0 (bits
        // 0) and -3.5 has 3.5.
        float out = 1;
        const float negZero = -0.0f, neg = -3.5f, nan = std::nanf("");
        kInfF32[level](&negZero, 1, &out);
        EXPECT_EQ(BitsOf(out), 0u);
        kInfF32[level](&neg, 1, &out);
        EXPECT_EQ(out, 3.5f);
        kInfF32[level](&nan, 1, &out);  // the NaN in A0 loses to B0 = +0
        EXPECT_EQ(BitsOf(out), 0u);
        // 2^24 and eight ones: 2^24 + 6 from a 16-byte boundary, 2^24 + 4 from 4 bytes past one.
        std::vector<float> v(9, 1.0f);
        v[0] = 16777216.0f;
        // Traced through the model. Aligned: A = {2^24, 1, 1, 1} and B = {1, 1, 1, 1}. The ninth
        // one, added to A0, rounds back to 2^24, and (2 + 2) + (2^24 + 2) = 2^24 + 6. Four bytes
        // past the boundary: each one added alone to A0 is lost, so A ends as {2^24, 3, 1, 1}.
        // Then 4 + (2^24 + 1 rounded to 2^24) = 2^24 + 4.
        for (auto [offset, expected] : {std::pair<size_t, float>{0, 16777222.0f}, {4, 16777220.0f}}) {
            GuardedBuffer b(36, offset);
            b.Load(v.data(), 36);
            kL1F32[level](b.as<float>(), 9, &out);
            EXPECT_EQ(out, expected) << offset;
        }
        // The same finite vector twice: +0.
        std::mt19937 rng(2);
        const std::vector<float> x = RandomFloats(37, rng, false);
        for (int k = 0; k < 3; ++k) {
            // x - x is +0 for every finite x, so each difference kind must return exactly +0 bits.
            kDiffF32[k][level](x.data(), x.data(), 37, &out);
            EXPECT_EQ(BitsOf(out), 0u) << k;
        }
    }
}

using S16One = void (*)(const int16_t*, int, int32_t*);
using S16Two = void (*)(const int16_t*, const int16_t*, int, int32_t*);
using S16Sq = void (*)(const int16_t*, int, int64_t*);
using S16SqDiff = void (*)(const int16_t*, const int16_t*, int, int64_t*);
// The 16-bit kernels are checked against exact references computed in int64. The maximum and L1
// come back as int32, and the sums of squares as int64.
const S16One kInfS16[] = SSE3_LEVEL_BUILDS(dspNormInfS16);
const S16One kL1S16[] = SSE3_LEVEL_BUILDS(dspNormL1S16);
const S16Sq kSqS16[] = SSE3_LEVEL_BUILDS(dspSumSquaresS16);
const S16Two kDiffInfS16[] = SSE3_LEVEL_BUILDS(dspNormDiffInfS16);
const S16Two kDiffL1S16[] = SSE3_LEVEL_BUILDS(dspNormDiffL1S16);
const S16SqDiff kSqDiffS16[] = SSE3_LEVEL_BUILDS(dspSumSquaresDiffS16);

TEST(Norms, SixteenBitKernelsAreExact)
{
    std::mt19937 rng(4);
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level < dspLevelSse3) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (int len : {1, 3, 8, 17, 1000}) {
            std::vector<int16_t> a(static_cast<size_t>(len)), b(a.size());
            for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(rng()), b[i] = static_cast<int16_t>(rng());
            // From length 8 on, one pair is forced to the extremes. |-32768| = 32768 and the
            // difference -65535 both lie outside int16, so the kernels must widen before taking
            // magnitudes.
            if (len > 3) a[1] = -32768, b[1] = 32767;
            int64_t inf = 0, l1 = 0, sq = 0, dinf = 0, dl1 = 0, dsq = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                const int64_t d = int64_t{a[i]} - b[i];
                inf = std::max<int64_t>(inf, std::abs(int64_t{a[i]}));
                l1 += std::abs(int64_t{a[i]});
                sq += int64_t{a[i]} * a[i];
                dinf = std::max<int64_t>(dinf, std::abs(d));
                dl1 += std::abs(d);
                dsq += d * d;
            }
            int32_t out32 = 0;
            int64_t out64 = 0;
            kInfS16[level](a.data(), len, &out32);
            EXPECT_EQ(out32, inf);
            kL1S16[level](a.data(), len, &out32);
            // L1 is compared as uint32, so a sum that wraps modulo 2^32 still matches. The maximum
            // and the squares are compared as they are.
            EXPECT_EQ(static_cast<uint32_t>(out32), static_cast<uint32_t>(l1));
            kSqS16[level](a.data(), len, &out64);
            EXPECT_EQ(out64, sq);
            kDiffInfS16[level](a.data(), b.data(), len, &out32);
            EXPECT_EQ(out32, dinf);
            kDiffL1S16[level](a.data(), b.data(), len, &out32);
            EXPECT_EQ(static_cast<uint32_t>(out32), static_cast<uint32_t>(dl1));
            kSqDiffS16[level](a.data(), b.data(), len, &out64);
            EXPECT_EQ(out64, dsq);
        }
        // The worked values: -32768 gives 32768; {5, -7, 3} gives 7; 32767 against -32768 gives 65535 and
        // 65535^2; two -32768 square to 2^31; 65536 and 131072 times -32768 sum to 2^31 and to 0 (mod 2^32).
        int32_t out32 = 0;
        int64_t out64 = 0;
        const int16_t minimum[2] = {-32768, -32768}, small[3] = {5, -7, 3}, top = 32767, bottom = -32768;
        kInfS16[level](minimum, 1, &out32);
        EXPECT_EQ(out32, 32768);
        kInfS16[level](small, 3, &out32);
        EXPECT_EQ(out32, 7);
        kDiffInfS16[level](&top, &bottom, 1, &out32);
        EXPECT_EQ(out32, 65535);
        kSqDiffS16[level](&top, &bottom, 1, &out64);
        EXPECT_EQ(out64, int64_t{65535} * 65535);
        kSqS16[level](minimum, 2, &out64);
        EXPECT_EQ(out64, int64_t{1} << 31);
        std::vector<int16_t> many(131072, -32768);
        kL1S16[level](many.data(), 65536, &out32);
        EXPECT_EQ(static_cast<uint32_t>(out32), 0x80000000u);
        kL1S16[level](many.data(), 131072, &out32);
        EXPECT_EQ(out32, 0);
    }
}

}  // namespace
