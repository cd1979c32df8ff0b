// The scaled integer squares against an exact reference (the scaled square as a fraction, rounded half to
// even by comparison, then saturated), over every input of the 8- and 16-bit kinds and scale factors
// well beyond their classes, with the worked values.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/square_scaled.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// v 2^-scale rounded to nearest, ties to even, saturated to [lo, hi], in 128-bit integers.
int64_t Reference(__int128 v, int scale, int64_t lo, int64_t hi)
{
    // q holds the scaled square before saturation; every branch leaves it as an exact integer in
    // 128 bits, so no case loses precision.
    __int128 q;
    if (scale <= 0) {
        // Capping n at 100 keeps INT32_MIN from being negated. Any shift of 64 or more gives plus
        // or minus 2^100, which is past every saturation bound, so only the sign matters.
        const int n = scale < -100 ? 100 : -scale;
        // For n below 64 the product stays within 128 bits. For example, v = 1 and scale -7 give
        // 128.
        q = (v == 0) ? 0 : (n >= 64 ? (v < 0 ? -(__int128{1} << 100) : (__int128{1} << 100)) : v * (__int128{1} << n));
    } else if (scale >= 100) {
        // Every v passed here is far below 2^99 in magnitude, so dividing by 2^100 or more rounds
        // to zero.
        q = 0;
    } else {
        const __int128 d = __int128{1} << scale;
        q = v / d;
        // C++ division truncates toward zero. For a negative v the remainder is moved into [0, d)
        // and q is decremented, which turns q into the floor.
        __int128 r = v % d;
        if (r < 0) r += d, q -= 1;  // floor
        // Round half to even. v = 9 and scale 1 give q = 4, r = 1, and 2r == d with q even, so the
        // result stays 4. v = -3 and scale 1 give floor -2 and a tie, so it stays -2.
        if (2 * r > d || (2 * r == d && (q & 1))) q += 1;
    }
    // Clamps to [lo, hi]. For example, 16 squared is 256, which becomes 255 for U8.
    return static_cast<int64_t>(q < lo ? lo : q > hi ? hi : q);
}

using U8 = void (*)(const uint8_t*, uint8_t*, int, int);
using S16 = void (*)(const int16_t*, int16_t*, int, int);
using U16 = void (*)(const uint16_t*, uint16_t*, int, int);
using CS16 = void (*)(const DspComplexS16*, DspComplexS16*, int, int);
// Each table is indexed by DspProcessorLevel, as in kU8[level], so one loop runs every build of a
// kernel.
const U8 kU8[] = DSP_SSE_LEVEL_BUILDS(dspSqrU8Scaled);
const S16 kS16[] = DSP_SSE_LEVEL_BUILDS(dspSqrS16Scaled);
const U16 kU16[] = DSP_SSE_LEVEL_BUILDS(dspSqrU16Scaled);
const CS16 kCS16[] = DSP_SSE_LEVEL_BUILDS(dspSqrCS16Scaled);


TEST(SquareScaled, EveryInputAndScaleAgainstTheExactReference)
{
    std::vector<int> scales;
    // Scales from -40 to 40 cover every shift the 8- and 16-bit squares can use and beyond. The
    // extreme values test clamping of absurd factors.
    for (int s = -40; s <= 40; ++s) scales.push_back(s);
    scales.insert(scales.end(), {-1000, 1000, INT32_MIN, INT32_MAX});
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        std::vector<uint8_t> u8(256);
        // Covers every possible input: 256 bytes, then all 65536 patterns. Casting i gives s16 the
        // range -32768..32767.
        for (int i = 0; i < 256; ++i) u8[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        std::vector<uint16_t> u16(65536);
        std::vector<int16_t> s16(65536);
        for (int i = 0; i < 65536; ++i) u16[static_cast<size_t>(i)] = static_cast<uint16_t>(i), s16[static_cast<size_t>(i)] = static_cast<int16_t>(i);
        for (int scale : scales) {
            SCOPED_TRACE("scale " + std::to_string(scale));
            // Odd offsets: no alignment is needed.
            GuardedBuffer b8(256, 1), b16(2 * 65536, 3), bs(2 * 65536, 5);
            kU8[level](u8.data(), b8.as<uint8_t>(), 256, scale);
            kU16[level](u16.data(), b16.as<uint16_t>(), 65536, scale);
            kS16[level](s16.data(), bs.as<int16_t>(), 65536, scale);
            const std::vector<uint8_t> r8 = b8.Read<uint8_t>(256);
            const std::vector<uint16_t> r16 = b16.Read<uint16_t>(65536);
            const std::vector<int16_t> rs = bs.Read<int16_t>(65536);
            for (int x = 0; x < 256; ++x) ASSERT_EQ(r8[static_cast<size_t>(x)], Reference(x * x, scale, 0, 255)) << "U8 " << x;
            // x is int64_t so that 65535 * 65535 does not overflow int.
            for (int64_t x = 0; x < 65536; ++x) {
                ASSERT_EQ(r16[static_cast<size_t>(x)], Reference(x * x, scale, 0, 65535)) << "U16 " << x;
                const int64_t s = s16[static_cast<size_t>(x)];
                // s is widened before squaring, so -32768 squared is 2^30 exactly.
                ASSERT_EQ(rs[static_cast<size_t>(x)], Reference(s * s, scale, -32768, 32767)) << "S16 " << s;
            }
            // The guards catch any write past the 256 or 65536 elements.
            ASSERT_TRUE(b8.GuardsIntact() && b16.GuardsIntact() && bs.GuardsIntact());
        }
        // Complex parts: random pairs and the extremes, scale -16 to 31 exactly; other factors clamp to that range.
        std::mt19937 rng(6);
        std::vector<DspComplexS16> c(4096);
        for (auto& v : c) v = {static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
        const int16_t ends[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
        size_t at = 0;
        for (int16_t re : ends)
            for (int16_t im : ends) c[at++] = {re, im};
        for (int scale = -20; scale <= 35; ++scale) {
            const int clamped = scale < -16 ? -16 : scale > 31 ? 31 : scale;
            std::vector<DspComplexS16> out = c;
            // The same pointer is passed as source and destination, so in-place use is checked.
            kCS16[level](out.data(), out.data(), static_cast<int>(out.size()), scale);  // in place
            for (size_t i = 0; i < c.size(); ++i) {
                const int64_t re = c[i].re, im = c[i].im;
                // The square of re + i·im is re² − im² + 2·re·im·i. For (3, 4) that gives (-7,
                // 24). For (-32768, -32768) the imaginary part is 2^31, which saturates to 32767.
                ASSERT_EQ(out[i].re, Reference(re * re - im * im, clamped, -32768, 32767)) << "scale " << scale << ", " << re << ", " << im;
                ASSERT_EQ(out[i].im, Reference(2 * re * im, clamped, -32768, 32767)) << "scale " << scale << ", " << re << ", " << im;
            }
        }
    }
}

TEST(SquareScaled, WorkedValues)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const auto u8 = [&](int x, int scale) {
            uint8_t v = static_cast<uint8_t>(x);
            // One element is squared in place, which also covers a length too short for any vector
            // block.
            kU8[level](&v, &v, 1, scale);
            return int{v};
        };
        const auto s16 = [&](int x, int scale) {
            int16_t v = static_cast<int16_t>(x);
            kS16[level](&v, &v, 1, scale);
            return int{v};
        };
        const auto u16 = [&](int x, int scale) {
            uint16_t v = static_cast<uint16_t>(x);
            kU16[level](&v, &v, 1, scale);
            return int{v};
        };
        const auto cs16 = [&](int re, int im, int scale) {
            DspComplexS16 v{static_cast<int16_t>(re), static_cast<int16_t>(im)};
            kCS16[level](&v, &v, 1, scale);
            return std::pair<int, int>{v.re, v.im};
        };
        // input, scale, output
        const int u8Cases[][3] = {{15, 0, 225}, {16, 0, 255}, {255, 0, 255}, {1, 1, 0},    {3, 1, 4},     {5, 1, 12},  {2, 3, 0},
                                  {6, 3, 4},    {2, 4, 0},    {3, 4, 1},     {4, 4, 1},    {5, 4, 2},     {221, 15, 1}, {222, 15, 2},
                                  {255, 15, 2}, {181, 16, 0}, {182, 16, 1},  {255, 17, 0}, {1, -7, 128},  {2, -7, 255}, {0, -8, 0},
                                  {1, -8, 255}};
        for (const auto& c : u8Cases) EXPECT_EQ(u8(c[0], c[1]), c[2]) << "U8 " << c[0] << " scale " << c[1];
        // -32768² = 2^30, and 2^30 / 2^31 is an exact half, so it rounds to the even 0. 32767² /
        // 2^15 is just above 32766. 23171² exceeds 2^29, so it rounds to 1.
        const int s16Cases[][3] = {{181, 0, 32761}, {182, 0, 32767},    {-32768, 0, 32767}, {1, 1, 0},       {-1, 1, 0},   {3, 1, 4},
                                   {-10, 3, 12},    {-32768, 15, 32767}, {32767, 15, 32766}, {-32768, 16, 16384}, {-32768, 30, 1},
                                   {23171, 30, 1},  {23170, 30, 0},     {-32768, 31, 0},    {128, -1, 32767}, {127, -1, 32258},
                                   {1, -15, 32767}, {-1, -15, 32767},   {0, -15, 0}};
        for (const auto& c : s16Cases) EXPECT_EQ(s16(c[0], c[1]), c[2]) << "S16 " << c[0] << " scale " << c[1];
        // 768² / 2^17 = 4.5, a tie that stays on the even 4. 46341² exceeds 2^31, so it rounds to
        // 1, while 46340² does not.
        const int u16Cases[][3] = {{255, 0, 65025}, {256, 0, 65535}, {65535, 16, 65534}, {256, 16, 1},      {181, 16, 0},
                                   {182, 16, 1},    {256, 17, 0},    {257, 17, 1},       {768, 17, 4},      {46340, 32, 0},
                                   {46341, 32, 1},  {65535, 33, 0},  {181, -1, 65522},   {182, -1, 65535},  {1, -16, 65535},
                                   {0, -16, 0}};
        for (const auto& c : u16Cases) EXPECT_EQ(u16(c[0], c[1]), c[2]) << "U16 " << c[0] << " scale " << c[1];
        // (2 + i)² = 3 + 4i. Halved, 1.5 rounds to 2. (1 + 2i)² has a real part of -3, and -1.5
        // rounds to the even -2. A scale of -16 saturates ±65536 to the 16-bit bounds.
        const int csCases[][5] = {{3, 4, 0, -7, 24},          {-32768, -32768, 0, 0, 32767}, {32767, -32768, 0, -32768, -32768},
                                  {2, 1, 1, 2, 2},            {1, 2, 1, -2, 2},              {-32768, 0, 31, 0, 0},
                                  {-32768, -32768, 31, 0, 1}, {3, 4, -1, -14, 48},           {1, 0, -16, 32767, 0},
                                  {0, 1, -16, -32768, 0}};
        for (const auto& c : csCases) EXPECT_EQ(cs16(c[0], c[1], c[2]), (std::pair<int, int>{c[3], c[4]})) << "CS16 " << c[0] << ", " << c[1] << " scale " << c[2];
    }
}

}  // namespace
