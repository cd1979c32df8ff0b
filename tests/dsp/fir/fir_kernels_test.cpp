// The SSE tap loops on their own: the direct kernel's window and layouts, the multirate kernels' order of
// additions (which every SSE build shares), and the complex multirate kernel.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "dsp/fir/fir.h"
#include "dsp/fir/fir_kernels.h"
#include "dsp/memory.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fir/fir_test_support.h"

using namespace zeltest;

namespace {

using Direct = void (*)(const float*, const float*, float*, int, int, int);
using Wide = int32_t (*)(const float*, const float*, float*, int, const int32_t*, const int32_t*, int32_t, int32_t);
using Stride = int32_t (*)(const float*, const float*, float*, int, int32_t, int32_t, int32_t);
using List = int32_t (*)(const float*, const float*, float*, int, const int32_t*, const int32_t*, int32_t, int32_t);
using Complex = int32_t (*)(const float*, const float*, float*, int, const int32_t*, int32_t, int32_t, int32_t, int32_t);

// Pairs a processor level with the five tap-loop entry points built for it, so one test body can
// run every build in turn.
struct SseKernels {
    DspProcessorLevel level;
    Direct direct;
    Wide wide;
    Stride stride;
    List list;
    Complex complex;
};
// Pastes the build suffix S onto each kernel name, so DSP_FIR_KERNELS(Sse2, dspLevelSse2) names
// dspFirDirectKernel_Sse2 and its four siblings.
#define DSP_FIR_KERNELS(S, level)                                                                                     \
    SseKernels                                                                                                        \
    {                                                                                                                 \
        level, dspFirDirectKernel_##S, dspFirMultirateWideKernel_##S, dspFirMultirateStrideKernel_##S,               \
            dspFirMultirateListKernel_##S, dspFirMultirateComplexKernel_##S                                          \
    }
// Listed from the lowest level to the highest; ForEachSseLevel filters them by what the machine
// reports.
const SseKernels kKernels[] = {DSP_FIR_KERNELS(Sse2, dspLevelSse2), DSP_FIR_KERNELS(Sse3, dspLevelSse3),
                               DSP_FIR_KERNELS(Ssse3, dspLevelSsse3), DSP_FIR_KERNELS(Sse41, dspLevelSse41),
                               DSP_FIR_KERNELS(Avx, dspLevelAvx)};

// Runs body once per listed build the machine can execute, each under a trace naming its level so
// a failure says which build broke.
template <class Body>
void ForEachSseLevel(Body&& body)
{
    for (const SseKernels& k : kKernels) {
        // Relies on the level values rising with capability: any build above HighestDspLevel() is
        // skipped rather than run on a processor that lacks its instructions.
        if (k.level > HighestDspLevel()) continue;
        SCOPED_TRACE(DspLevelName(k.level));
        body(k);
    }
}

// 16-byte aligned floats from the library's allocator.
struct AlignedFloats {
    // Owned by this object and released with dspFree; copying is deleted so the pointer is never
    // freed twice.
    float* p;
    explicit AlignedFloats(size_t n) : p(dspAllocF32(static_cast<int>(n))) {}
    ~AlignedFloats() { dspFree(p); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
};

// Every output of the direct kernel depends on its L window samples alone: the floats before the window
// and the old outputs are NaNs, and the window ends at an inaccessible page. Both layouts at levels 3 to 5.
TEST(FirKernels, DirectKernelReadsOnlyTheWindow)
{
    // Lengths on and around multiples of four and of 32, 64 and 128, so every leftover-tap count
    // and loop boundary is met.
    const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 31, 32, 33, 65, 66, 129, 130};
    ForEachSseLevel([&](const SseKernels& k) {
        for (int L : lengths) {
            const std::vector<float> h = RandomReal(static_cast<size_t>(L), static_cast<uint32_t>(L));
            // Rounds L + 3 up to a multiple of four, room for the L taps shifted by up to three
            // places: L 5 gives 8, L 1 gives 4.
            const int Z = (L + 6) & ~3;
            // Two tap layouts: fourWide repeats each tap in four lanes; rows holds four rows of Z
            // floats, row r carrying the reversed taps starting at index r and zeros elsewhere.
            AlignedFloats fourWide(4 * static_cast<size_t>(L)), rows(4 * static_cast<size_t>(Z));
            for (int j = 0; j < L; ++j)
                for (int m = 0; m < 4; ++m) fourWide.p[4 * j + m] = h[static_cast<size_t>(j)];
            for (int r = 0; r < 4; ++r)
                for (int i = 0; i < Z; ++i) rows.p[r * Z + i] = i - r >= 0 && i - r < L ? h[static_cast<size_t>(L - 1 - (i - r))] : 0.0f;
            // select 0 uses the four-wide layout, select 1 the shifted rows; the rows path is only
            // tested from Ssse3 up.
            for (int select : {0, 1}) {
                if (select && k.level < dspLevelSsse3) continue;
                for (int n : {1, 2, 3, 5, 7, 8, 9, 12, 17, 40}) {
                    for (int shift = 0; shift < 4; ++shift) {
                        const size_t window = static_cast<size_t>(n + L - 1);
                        // The buffer ends at an inaccessible page, so any read past the window's
                        // last sample faults; its first 4 + shift floats are NaN, so any read
                        // before the window poisons an output.
                        PageEndFloats x(window + static_cast<size_t>(shift) + 4);
                        const std::vector<float> samples = RandomReal(window, static_cast<uint32_t>(n));
                        for (size_t i = 0; i < 4 + static_cast<size_t>(shift); ++i) x.data()[i] = kNaN;
                        float* w = x.data() + 4 + shift;
                        std::copy(samples.begin(), samples.end(), w);
                        // Outputs go to y + shift; the shift NaNs before them must survive, and
                        // the extra four NaNs past them give room for the pointer offsets.
                        std::vector<float> y(static_cast<size_t>(n) + 4, kNaN);
                        k.direct(select ? rows.p : fourWide.p, w, y.data() + shift, n, L, select);
                        // The window's first L - 1 samples act as history and the remaining n as
                        // input, matching how Convolve takes them.
                        const std::vector<float> out(y.begin() + shift, y.begin() + shift + n);
                        const std::vector<float> history(samples.begin(), samples.begin() + (L - 1));
                        const std::vector<float> input(samples.begin() + (L - 1), samples.end());
                        EXPECT_TRUE(WithinSumRounding(out, Convolve(h, history, input), L))
                            << "L " << L << " n " << n << " shift " << shift << " select " << select;
                        for (int i = 0; i < shift; ++i) {
                            EXPECT_TRUE(IsNaN(y[static_cast<size_t>(i)]));
                        }
                        // With one tap the four-wide result is a single product and must equal the
                        // float product exactly.
                        if (L == 1 && select == 0)
                            for (int i = 0; i < n; ++i) {
                                EXPECT_EQ(out[static_cast<size_t>(i)], h[0] * input[static_cast<size_t>(i)]);
                            }
                        // Fewer than 8 outputs on the shifted-copy path: each the sequential sum.
                        if (select && n < 8)
                            for (int i = 0; i < n; ++i) {
                                // Row 0 of the shifted layout holds the reversed taps at their
                                // plain positions, so this is the float sum taken in tap order.
                                float s = 0.0f;
                                for (int t = 0; t < L; ++t) s = s + rows.p[t] * w[i + t];
                                EXPECT_EQ(BitsOf(out[static_cast<size_t>(i)]), BitsOf(s)) << i;
                            }
                    }
                }
            }
        }
    });
}

// Rows of four taps or more: lane l sums positions l, l + 4, ...; a leftover pair goes to lanes 0 and 1,
// a third to lane 0; (l0 + l2) + (l1 + l3). Shorter rows in double, rounded once.
float RowModel(const float* w, const float* taps, int n)
{
    // Fewer than four taps: summed in double and rounded once, so no float ordering applies.
    if (n < 4) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += static_cast<double>(w[j]) * taps[j];
        return static_cast<float>(s);
    }
    float l[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int j = 0;
    // For n 7: positions 0 to 3 go one to each lane, 4 and 5 to lanes 0 and 1, and 6 to lane 0.
    for (; j + 4 <= n; j += 4)
        for (int q = 0; q < 4; ++q) l[q] = l[q] + w[j + q] * taps[j + q];
    if (n - j >= 2) {
        l[0] = l[0] + w[j] * taps[j];
        l[1] = l[1] + w[j + 1] * taps[j + 1];
        j += 2;
    }
    if (j < n) l[0] = l[0] + w[j] * taps[j];
    // Lanes are combined pairwise in this fixed order; a different grouping would change the bits
    // SameBits compares.
    return (l[0] + l[2]) + (l[1] + l[3]);
}

// The kernels with their sums in the order ModeOneOutputs and RowModel take them, on states made at each
// level; a count of 0 writes nothing and returns the index it was given.
TEST(FirKernels, MultirateKernelsSumInTheirStatedOrder)
{
    // The same arguments FirState takes: tap count, up factor and phase, down factor and phase.
    struct Case {
        int L, up, upPhase, down, downPhase;
    };
    const Case cases[] = {{24, 1, 0, 3, 0}, {24, 3, 0, 1, 0}, {37, 5, 4, 2, 1}, {10, 2, 1, 7, 3}, {40, 1, 0, 16, 7}, {3, 1, 0, 4, 1},
                          {13, 3, 2, 11, 4}, {8, 2, 0, 7, 2}, {6, 2, 1, 5, 3}, {23, 2, 1, 9, 2}};
    ForEachSseLevel([&](const SseKernels& k) {
        // The state is built while this level is selected, so its tables and layouts are the ones
        // that level would use.
        ScopedDspLevel scoped(k.level);
        for (const Case& c : cases) {
            SCOPED_TRACE("L " + std::to_string(c.L) + " up " + std::to_string(c.up) + " down " + std::to_string(c.down));
            FirState state(RandomReal(static_cast<size_t>(c.L), 2), c.up, c.upPhase, c.down, c.downPhase);
            const DspFirState& s = *state.get();
            // A cycle is 4 * up outputs; five whole cycles give count 20 * up.
            const int C = 4 * c.up, cycles = 5, count = cycles * C;
            // Enough input for the delay line, five cycles of 4 * down new samples and 64 floats
            // of slack.
            const std::vector<float> x = RandomReal(static_cast<size_t>(s.delayLength + cycles * 4 * c.down + 64), 3);
            std::vector<float> y(static_cast<size_t>(count), kNaN);
            const int32_t* T = s.phaseTable;
            // Mode 1 uses the wide kernel with its two tables at T and T + up, starting at index
            // 0; it returns the input index reached, 4 * down per cycle.
            if (s.mode == 1) {
                EXPECT_EQ(k.wide(s.fourWideTaps, x.data(), y.data(), count, T, T + c.up, 0, s.tapsPerGroup), cycles * 4 * c.down);
                EXPECT_TRUE(SameBits(y, ModeOneOutputs(s, x.data(), count, false)));
            } else if (s.mode == 2) {
                // Mode 2 steps a fixed distance, T[1] - T[0], from output to output, starting at x
                // + T[0]; it returns count * stride.
                const int stride = T[1] - T[0];
                EXPECT_EQ(k.stride(s.fourWideTaps, x.data() + T[0], y.data(), count, 0, s.delayLength, stride), count * stride);
                std::vector<float> expected;
                for (int n = 0; n < count; ++n)
                    expected.push_back(RowModel(x.data() + T[0] + n * stride, s.fourWideTaps + (s.delayLength < 4 ? (n % 4) * s.delayLength : 0),
                                                s.delayLength));
                EXPECT_TRUE(SameBits(y, expected));
            } else {
                // Mode 3 reads output offsets from T, one per output of a cycle, and T[C] as the
                // input advance per cycle; it returns cycles * T[C].
                EXPECT_EQ(k.list(s.fourWideTaps, x.data(), y.data(), count, T, T + C, 0, s.delayLength), cycles * T[C]);
                std::vector<float> expected;
                for (int n = 0; n < count; ++n)
                    expected.push_back(RowModel(x.data() + (n / C) * T[C] + T[n % C], s.fourWideTaps + (n % C) * s.delayLength, s.delayLength));
                EXPECT_TRUE(SameBits(y, expected));
            }
            // With count 0 each kernel must return the start index it was given, 17 here, and
            // leave every output NaN.
            std::vector<float> untouched(4, kNaN);
            EXPECT_EQ(k.wide(s.fourWideTaps, x.data(), untouched.data(), 0, T, T + c.up, 17, s.tapsPerGroup), 17);
            EXPECT_EQ(k.stride(s.fourWideTaps, x.data(), untouched.data(), 0, 17, s.delayLength, 3), 17);
            EXPECT_EQ(k.list(s.fourWideTaps, x.data(), untouched.data(), 0, T, T + C, 17, s.delayLength), 17);
            for (float v : untouched) {
                EXPECT_TRUE(IsNaN(v));
            }
        }
    });
}

// The complex kernel against complex products in double: cycleQuads 1 (a fixed stride of table[1] bytes
// after table[0]) and 2 (a cycle of 8 outputs with its own rows and offsets); rows of 1 to 17 taps.
TEST(FirKernels, ComplexMultirateKernel)
{
    using C = std::complex<double>;
    for (int cycleQuads : {1, 2}) {
        for (int n : {1, 2, 3, 8, 9, 17}) {
            SCOPED_TRACE("cycleQuads " + std::to_string(cycleQuads) + " taps " + std::to_string(n));
            // stride is n rounded up to even (3 gives 4, 17 gives 18); a cycle covers four or
            // eight rows.
            const int stride = (n + 1) & ~1, rowsPerPlane = 4 * cycleQuads;
            const std::vector<float> re = RandomReal(static_cast<size_t>(rowsPerPlane * n), 1), im = RandomReal(static_cast<size_t>(rowsPerPlane * n), 2);
            // Two planes, each with rowsPerPlane rows of stride complex tap pairs; padding taps
            // past n stay zero.
            std::vector<float> taps(static_cast<size_t>(2 * 2 * rowsPerPlane * stride), 0.0f);
            const size_t planeB = static_cast<size_t>(2 * rowsPerPlane * stride);
            for (int r = 0; r < rowsPerPlane; ++r)
                for (int t = 0; t < n; ++t) {
                    const size_t at = static_cast<size_t>(2 * (r * stride + t));
                    const float a = re[static_cast<size_t>(r * n + t)], b = im[static_cast<size_t>(r * n + t)];
                    // Plane A holds (a, -b) and plane B (b, a), so a dot product with an
                    // interleaved sample (xr, xi) gives a*xr - b*xi, the real part, and b*xr +
                    // a*xi, the imaginary part.
                    taps[at] = a, taps[at + 1] = -b, taps[planeB + at] = b, taps[planeB + at + 1] = a;
                }
            // Byte offsets: cycleQuads 1 starts 3 samples in and steps 2 samples an output; cycleQuads 2 has
            // offsets of 1 and 2 samples and moves 5 samples on after each cycle.
            std::vector<int32_t> table = cycleQuads == 1 ? std::vector<int32_t>{24, 16} : std::vector<int32_t>{8, 16, 8, 16, 8, 16, 8, 16, 40};
            // Six cycles of outputs, 24 or 48; offset is the starting position in complex samples.
            const int count = 6 * rowsPerPlane, offset = 2;
            const std::vector<float> x = RandomReal(static_cast<size_t>(2 * (offset + 200)), 3);
            ForEachSseLevel([&](const SseKernels& k) {
                std::vector<float> y(static_cast<size_t>(2 * count));
                const int32_t end = k.complex(taps.data(), x.data(), y.data(), count, table.data(), cycleQuads, offset, n, stride);
                // Table entries are byte distances; one complex float is 8 bytes, so dividing by 8
                // gives samples. cycleQuads 1: output o starts at 2 + 3 + 2 * o.
                int64_t pos = offset;  // in complex samples
                if (cycleQuads == 1) pos += table[0] / 8;
                for (int o = 0; o < count; ++o) {
                    int row = 0;
                    int64_t start = 0;
                    if (cycleQuads == 1) {
                        start = pos + o * (table[1] / 8);
                    } else {
                        // cycleQuads 2: output l of a cycle first moves 1 or 2 samples and uses
                        // row l; after the eighth, 5 more, so one cycle moves 4 * (1 + 2) + 5 = 17
                        // samples.
                        const int l = o % rowsPerPlane;
                        pos += table[static_cast<size_t>(l)] / 8;
                        start = pos;
                        row = l;
                        if (l == rowsPerPlane - 1) pos += table[static_cast<size_t>(rowsPerPlane)] / 8;
                    }
                    C sum = 0.0;
                    double magnitude = 0.0;
                    for (int t = 0; t < n; ++t) {
                        const C xv(x[static_cast<size_t>(2 * (start + t))], x[static_cast<size_t>(2 * (start + t) + 1)]);
                        const C hv(re[static_cast<size_t>(row * n + t)], im[static_cast<size_t>(row * n + t)]);
                        sum += xv * hv;
                        magnitude += std::abs(xv) * std::abs(hv) * 2.0;
                    }
                    // The tolerance scales with the number of roundings, 2n + 4, and the sum of
                    // product magnitudes, so cancellation in the exact sum does not tighten it.
                    const double bound = std::ldexp(1.0, -24) * (2 * n + 4) * magnitude;
                    EXPECT_NEAR(y[static_cast<size_t>(2 * o)], sum.real(), bound) << o;
                    EXPECT_NEAR(y[static_cast<size_t>(2 * o + 1)], sum.imag(), bound) << o;
                }
                // The position the next call would start from.
                EXPECT_EQ(end, cycleQuads == 1 ? offset + count * (table[1] / 8) : pos);
                // A count of 0 writes nothing and returns the start position passed in, 5.
                EXPECT_EQ(k.complex(taps.data(), x.data(), y.data(), 0, table.data(), cycleQuads, 5, n, stride), 5);
            });
        }
    }
}

}  // namespace
