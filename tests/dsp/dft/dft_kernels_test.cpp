// The mixed-radix kernels of radices 2 to 5 at every level and 7 and 11 at the SSE levels, each against a
// double-precision evaluation of its butterflies (with arbitrary twiddles, and the unread slots of the
// tables poisoned); the mirror property between the two families, bit for bit; the SSE levels agreeing
// bit for bit; in place and at any data alignment the same bits, and the radix-7 and radix-11 paths the
// same bits as the stage; the odd-prime kernels likewise; and the frame's interleave, chirp products and
// zero padding.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/dft/dft_kernels.h"
#include "dsp/dft/dft_setup.h"
#include "dsp/memory.h"
#include "tests/dsp/dft/dft_test_util.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"

using namespace zeltest;

namespace {

using FirstFn = void (*)(const float*, int, float*, int, int, const int32_t*);
using StageFn = void (*)(const float*, float*, int, int, const float*);

// One kernel in both families at every level (null where a level has none).
template <class Fn>
struct Family {
    // Number of legs per butterfly. The tests use it both to size inputs and to build the
    // double-precision reference.
    int radix;
    // Function pointers indexed by DspProcessorLevel. Each test skips a level whose Inv slot is
    // null, so an entry built only for the SSE levels is never run at the generic level.
    Fn inv[dspLevelCount], fwd[dspLevelCount];
};

// Stage kernels take (src, dst, L, count, twiddles). Radices 7 and 11 appear only through the
// SSE-level builds.
const Family<StageFn> kStages[] = {
    {2, DSP_LEVEL_BUILDS(dspDftInvRadix2), DSP_LEVEL_BUILDS(dspDftFwdRadix2)},
    {3, DSP_LEVEL_BUILDS(dspDftInvRadix3), DSP_LEVEL_BUILDS(dspDftFwdRadix3)},
    {4, DSP_LEVEL_BUILDS(dspDftInvRadix4), DSP_LEVEL_BUILDS(dspDftFwdRadix4)},
    {5, DSP_LEVEL_BUILDS(dspDftInvRadix5), DSP_LEVEL_BUILDS(dspDftFwdRadix5)},
    {7, DSP_SSE_LEVEL_BUILDS(dspDftInvRadix7), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix7)},
    {11, DSP_SSE_LEVEL_BUILDS(dspDftInvRadix11), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix11)},
};
// First-stage kernels take (src, stride, dst, m, count, index). Radices 2, 4, 7 and 11 have only
// SSE-level builds.
const Family<FirstFn> kFirsts[] = {
    {2, DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix2), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix2)},
    {3, DSP_LEVEL_BUILDS(dspDftInvFirstRadix3), DSP_LEVEL_BUILDS(dspDftFwdFirstRadix3)},
    {4, DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix4), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix4)},
    {5, DSP_LEVEL_BUILDS(dspDftInvFirstRadix5), DSP_LEVEL_BUILDS(dspDftFwdFirstRadix5)},
    {7, DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix7), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix7)},
    {11, DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix11), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix11)},
};

// Label for SCOPED_TRACE and failure messages, for example "radix 5 " followed by the level's
// name.
std::string Name(int radix, DspProcessorLevel level) { return "radix " + std::to_string(radix) + " " + DspLevelName(level); }

// Interleaved values to split-four order and back (whole groups of four).
std::vector<float> ToSplit(const std::vector<float>& v)
{
    // Complex element e lands in group e / 4 of eight floats: its real part at position e % 4 and
    // its imaginary part four floats later. For example, e = 5 puts its real part at float 9 and
    // its imaginary part at float 13.
    std::vector<float> out(v.size());
    for (size_t e = 0; e < v.size() / 2; ++e) {
        out[8 * (e / 4) + e % 4] = v[2 * e];
        out[8 * (e / 4) + 4 + e % 4] = v[2 * e + 1];
    }
    return out;
}
std::vector<float> FromSplit(const std::vector<float>& v)
{
    // Exact inverse of ToSplit, so FromSplit(ToSplit(v)) returns v for whole groups.
    std::vector<float> out(v.size());
    for (size_t e = 0; e < v.size() / 2; ++e) {
        out[2 * e] = v[8 * (e / 4) + e % 4];
        out[2 * e + 1] = v[8 * (e / 4) + 4 + e % 4];
    }
    return out;
}
// Negates the imaginary parts. In split order these are floats 4 to 7 of each group of eight;
// interleaved, they are the odd indices. The argument is taken by value, so the caller's vector is
// left unchanged.
std::vector<float> Conjugated(std::vector<float> v, bool split)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (split ? (i % 8) >= 4 : (i % 2) == 1) v[i] = -v[i];
    return v;
}

// y_k = sum_l a_l exp(sign 2 pi i l k/R).
std::vector<ComplexD> Butterfly(const std::vector<ComplexD>& a, int sign)
{
    // Direct O(R^2) evaluation in double precision. The tests pass sign +1 for Fwd kernels and -1
    // for Inv kernels.
    const size_t R = a.size();
    std::vector<ComplexD> y(R);
    for (size_t k = 0; k < R; ++k)
        for (size_t l = 0; l < R; ++l) {
            // Reducing l k modulo R before the division keeps the angle in [0, 2 pi). This limits
            // the double rounding error for large radices.
            const double angle = sign * 2 * std::numbers::pi * static_cast<double>(l * k % R) / static_cast<double>(R);
            y[k] += a[l] * std::polar(1.0, angle);
        }
    return y;
}

::testing::AssertionResult Near(const std::vector<float>& actual, const std::vector<ComplexD>& expected)
{
    // Only expected.size() complex values are compared, so actual must hold at least twice that
    // many floats.
    for (size_t e = 0; e < expected.size(); ++e) {
        const double err = std::abs(ComplexD(actual[2 * e], actual[2 * e + 1]) - expected[e]);
        // The test is written as !(err <= bound) so that a NaN error also fails. This is what
        // catches a kernel that reads a NaN-poisoned twiddle slot.
        if (!(err <= 4e-6)) return ::testing::AssertionFailure() << "element " << e << " off by " << err;
    }
    return ::testing::AssertionSuccess();
}

// A 32-byte-aligned table from the library's allocator.
struct Table {
    float* p;
    // The byte count is passed as int, four bytes per float.
    explicit Table(size_t floats) : p(reinterpret_cast<float*>(dspAllocBytes(static_cast<int>(4 * floats)))) {}
    ~Table() { dspFree(p); }
    // Copying is deleted so that only one Table ever frees a given pointer.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

// Twiddles of a stage: w_l(0) = 1, random unit values elsewhere, placed at the float offsets slot(j, l)
// gives; butterfly 0's entries only when the kernel reads them (`zeroRead`). Every other place holds NaN.
struct StageTwiddles {
    // Only l >= 1 is filled; the l = 0 entries stay zero. The reference code therefore substitutes
    // 1 for leg 0 instead of reading w.
    std::vector<ComplexD> w;  // w[j R + l]
    // 2 R L floats, that is, room for one complex value per (j, l) pair in whichever layout slot()
    // describes.
    Table table;
    template <class SlotOf>
    StageTwiddles(int R, int L, bool zeroRead, std::mt19937& rng, SlotOf slot)
        : w(static_cast<size_t>(R * L)), table(2 * static_cast<size_t>(R * L))
    {
        std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
        // Every float starts as NaN. Any slot the loop below does not write stays poisoned.
        std::fill(table.p, table.p + 2 * R * L, std::numeric_limits<float>::quiet_NaN());
        for (int j = 0; j < L; ++j)
            for (int l = 1; l < R; ++l) {
                // The random draw happens only for j != 0, so the generator's sequence does not
                // depend on the layout. The value is made in float first, so the double reference
                // uses exactly the float the kernel reads.
                const std::complex<float> v = j == 0 ? std::complex<float>(1, 0) : std::polar(1.0f, static_cast<float>(angle(rng)));
                w[static_cast<size_t>(j * R + l)] = ComplexD(v.real(), v.imag());
                // Butterfly 0's entries are recorded in w but left as NaN in the table when the
                // kernel is not expected to read them.
                if (j == 0 && !zeroRead) continue;
                const Slot s = slot(j, l);
                table.p[s.re] = v.real();
                table.p[s.im] = v.imag();
            }
    }
};

// A dedicated kernel's table in the layout of the level; the SSE quads and pairs multiply butterfly 0
// by its entries.
StageTwiddles DedicatedTwiddles(int R, int L, bool sse, std::mt19937& rng)
{
    // Butterfly 0's twiddles are written only for SSE levels with even L. For example, R = 3 with
    // L = 4 stores them, while L = 3, or any generic case, leaves them NaN.
    return StageTwiddles(R, L, sse && L % 2 == 0, rng, [&](int j, int l) { return TwiddleSlot(sse, R, L, j, l); });
}

struct StageCase {
    // L is the number of butterflies per block, with the legs of butterfly j at elements l L + j.
    // count is the number of consecutive blocks, each R L elements long.
    int L, count;
};

// Runs a stage kernel on interleaved input x, in the kernel's data order, out of place into a buffer at
// dstOffset bytes past a 64-byte boundary (src at srcOffset), or in place; returns the interleaved output.
std::vector<float> RunStage(StageFn kernel, const std::vector<float>& x, bool split, const float* twiddles, int L, int count,
                            size_t srcOffset, size_t dstOffset, bool inPlace)
{
    // Split layout is produced only here. Callers always pass and receive interleaved data, so the
    // reference and the mirror checks never deal with split order.
    const std::vector<float> in = split ? ToSplit(x) : x;
    const size_t bytes = 4 * in.size();
    // Both buffers get the same byte size. The offsets let callers place the data at chosen
    // alignments.
    GuardedBuffer src(bytes, srcOffset), dst(bytes, dstOffset);
    src.Load(in.data(), bytes);
    if (inPlace)
        kernel(src.as<float>(), src.as<float>(), L, count, twiddles);
    else
        kernel(src.as<float>(), dst.as<float>(), L, count, twiddles);
    // Intact guards show the kernel wrote nothing outside the R L count elements of either buffer.
    EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    if (!inPlace) {
        // An out-of-place run must leave its source bit-for-bit unchanged.
        EXPECT_TRUE(SameBits(src.Read<float>(in.size()), in)) << "src changed";
    }
    // In place, the result is read back from the source buffer, the only one the kernel touched.
    const std::vector<float> out = (inPlace ? src : dst).Read<float>(in.size());
    return split ? FromSplit(out) : out;
}

std::vector<StageCase> StageCases(int R, DspProcessorLevel level)
{
    // The generic level gets small L values, including 1 and odd ones, with one to three blocks.
    if (level == dspLevelGeneric) return {{1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 3}, {7, 1}};
    // SSE radix 2 and 4 are run only with L a multiple of 4, so they are always exercised in
    // split-four order.
    if (R == 2 || R == 4) return {{4, 1}, {4, 3}, {8, 2}, {20, 1}};
    // The other SSE radices mix L values that are multiples of 4, other even values and odd
    // values, so both split and interleaved data and both twiddle layouts are reached.
    return {{2, 1}, {2, 3}, {3, 2}, {4, 3}, {5, 1}, {6, 2}, {8, 1}, {9, 2}, {12, 1}};
}

TEST(DftKernels, TwiddledStages)
{
    std::mt19937 rng(5);
    for (const Family<StageFn>& f : kStages) {
        const int R = f.radix;
        std::map<std::pair<int, int>, std::vector<float>> sseResult;  // by (L, count): Inv output of level 1
        for (DspProcessorLevel level : SupportedDspLevels()) {
            // Skips levels for which this radix has no build.
            if (!f.inv[level]) continue;
            const bool sse = level != dspLevelGeneric;
            for (const StageCase& c : StageCases(R, level)) {
                SCOPED_TRACE(Name(R, level) + " L " + std::to_string(c.L) + " count " + std::to_string(c.count));
                // Split order is used only on the SSE levels and only for L a multiple of 4. For
                // example, L = 8 is split while L = 6 stays interleaved.
                const bool split = sse && c.L % 4 == 0;
                // For example, R = 3, L = 4 and count = 3 give 36 complex values.
                const size_t elements = static_cast<size_t>(R * c.L * c.count);
                const std::vector<float> x = RandomComplexSignal(elements, static_cast<uint32_t>(R * 100 + c.L));
                // The signal and twiddle seeds depend only on R and L. Every level and both
                // directions of a case therefore see the same input and the same twiddle values,
                // which is what lets SSE results be compared across levels.
                std::mt19937 twiddleRng(static_cast<uint32_t>(R * 1000 + c.L));
                const StageTwiddles tw = DedicatedTwiddles(R, c.L, sse, twiddleRng);
                for (bool fwd : {false, true}) {
                    const StageFn kernel = fwd ? f.fwd[level] : f.inv[level];
                    const std::vector<float> y = RunStage(kernel, x, split, tw.table.p, c.L, c.count, 0, 0, false);
                    // Butterfly j of block b: legs b R L + l L + j times w_l(j), or its conjugate.
                    std::vector<ComplexD> expected(elements);
                    // Reference: block b, butterfly j gathers its legs at b R L + l L + j. For
                    // example, R = 2, L = 4, b = 1, l = 1, j = 2 gives element 14. Its outputs go
                    // back to the same positions indexed by k.
                    for (int b = 0; b < c.count; ++b)
                        for (int j = 0; j < c.L; ++j) {
                            std::vector<ComplexD> a(static_cast<size_t>(R));
                            for (int l = 0; l < R; ++l) {
                                const size_t e = static_cast<size_t>(b * R * c.L + l * c.L + j);
                                const ComplexD w = l == 0 ? 1.0 : tw.w[static_cast<size_t>(j * R + l)];
                                // Inv applies w_l(j) and Fwd applies its conjugate, paired with
                                // butterfly signs -1 and +1 respectively.
                                a[static_cast<size_t>(l)] = ComplexD(x[2 * e], x[2 * e + 1]) * (fwd ? std::conj(w) : w);
                            }
                            const std::vector<ComplexD> yb = Butterfly(a, fwd ? 1 : -1);
                            for (int k = 0; k < R; ++k) expected[static_cast<size_t>(b * R * c.L + k * c.L + j)] = yb[static_cast<size_t>(k)];
                        }
                    EXPECT_TRUE(Near(y, expected)) << (fwd ? "Fwd" : "Inv");
                    // In place and at other alignments of the data: the same bits.
                    EXPECT_TRUE(SameBits(RunStage(kernel, x, split, tw.table.p, c.L, c.count, 4, 8, false), y));
                    // Offsets of 4, 8 and 12 bytes move the source and destination off their
                    // natural alignment. The last run is in place. All must reproduce y exactly,
                    // not merely within the tolerance.
                    EXPECT_TRUE(SameBits(RunStage(kernel, x, split, tw.table.p, c.L, c.count, 8, 0, false), y));
                    EXPECT_TRUE(SameBits(RunStage(kernel, x, split, tw.table.p, c.L, c.count, 12, 12, true), y));
                    if (!fwd) {
                        // Mirror: Fwd of the conjugated input is the conjugated Inv output.
                        const std::vector<float> mirrored = RunStage(f.fwd[level], Conjugated(x, false), split, tw.table.p, c.L, c.count, 0, 0, false);
                        EXPECT_TRUE(SameBits(mirrored, Conjugated(y, false))) << "mirror";
                        if (sse) {
                            // The first SSE level to reach a case stores its Inv output, and each
                            // later SSE level must match it bit for bit. Fwd agreement follows
                            // from the mirror check just above.
                            auto [it, fresh] = sseResult.try_emplace({c.L, c.count}, y);
                            if (!fresh) {
                                EXPECT_TRUE(SameBits(y, it->second)) << "SSE levels differ";
                            }
                        }
                    }
                }
            }
        }
    }
}

// The generic stages accept a count of 0 and write nothing.
TEST(DftKernels, GenericStagesWithoutBlocks)
{
    for (const Family<StageFn>& f : kStages) {
        if (!f.inv[dspLevelGeneric]) continue;
        // 64 bytes is enough for a radix-2 block with L = 2, so a write would land inside the
        // checked region.
        GuardedBuffer data(64, 0);
        float twiddles[32] = {};
        // count 0 for Inv and -1 for Fwd. The test expects both to return without writing.
        f.inv[dspLevelGeneric](data.as<float>(), data.as<float>(), 2, 0, twiddles);
        f.fwd[dspLevelGeneric](data.as<float>(), data.as<float>(), 2, -1, twiddles);
        EXPECT_TRUE(data.RegionUntouched()) << f.radix;
    }
    for (const Family<FirstFn>& f : kFirsts) {
        if (!f.inv[dspLevelGeneric]) continue;
        // index holds the start offsets of two blocks, but neither call below is expected to read
        // or write through it.
        GuardedBuffer src(256, 0), dst(256, 0);
        const int32_t index[2] = {0, 1};
        // The Inv call has count 0 and the Fwd call has stride 0. dst must stay untouched after
        // both.
        f.inv[dspLevelGeneric](src.as<float>(), 1, dst.as<float>(), 2, 0, index);
        f.fwd[dspLevelGeneric](src.as<float>(), 0, dst.as<float>(), 2, 2, index);
        EXPECT_TRUE(dst.RegionUntouched()) << f.radix;
    }
}

struct FirstCase {
    // m is the number of butterflies per block, with the legs of butterfly t at source elements
    // index[j] + (t + l m) stride. count is the number of blocks, and stride is the source step in
    // complex elements.
    int m, count, stride;
};

std::vector<FirstCase> FirstCases(int R, DspProcessorLevel level)
{
    // The generic level covers m from 1 to 4 with several strides. The SSE cases differ by radix,
    // for example an odd m of 13 for radix 2.
    if (level == dspLevelGeneric) return {{1, 1, 1}, {2, 3, 2}, {3, 2, 5}, {4, 8, 8}};
    switch (R) {
    case 2: return {{13, 1, 1}, {1, 1, 1}, {3, 4, 3}};
    case 4: return {{1, 1, 1}, {4, 10, 10}, {2, 3, 7}};
    case 3: return {{1, 1, 1}, {2, 2, 3}, {3, 3, 1}, {4, 1, 2}};
    case 5: return {{3, 1, 1}, {5, 2, 3}, {7, 3, 2}};
    default: return {{1, 1, 1}, {3, 2, 3}, {4, 3, 2}, {5, 1, 1}};
    }
}

TEST(DftKernels, FirstStages)
{
    for (const Family<FirstFn>& f : kFirsts) {
        const int R = f.radix;
        std::map<std::pair<int, int>, std::vector<float>> sseResult;
        for (DspProcessorLevel level : SupportedDspLevels()) {
            if (!f.inv[level]) continue;
            // Only the SSE radix-4 first stage writes split-four order. Its source is still read
            // interleaved, so only the output is converted.
            const bool split = level != dspLevelGeneric && R == 4;
            for (const FirstCase& c : FirstCases(R, level)) {
                SCOPED_TRACE(Name(R, level) + " m " + std::to_string(c.m) + " count " + std::to_string(c.count) + " stride " +
                             std::to_string(c.stride));
                // Blocks start at scattered offsets; the source is long enough for the last leg of each.
                std::vector<int32_t> index(static_cast<size_t>(c.count));
                // Block starts are spread out and fall in 0 to count + 1. For example, count = 10
                // (mod 12) gives 3, 8, 1, 6, 11, 4, 9, 2, 7, 0.
                for (int j = 0; j < c.count; ++j) index[static_cast<size_t>(j)] = (j * 5 + 3) % (c.count + 2);
                // The largest element read is at most (count + 1) + (R m - 1) stride, which is
                // below count + 2 + R m stride.
                const size_t srcElements = static_cast<size_t>((c.count + 2) + R * c.m * c.stride);
                const std::vector<float> x = RandomComplexSignal(srcElements, static_cast<uint32_t>(R + 10 * c.m));
                const size_t outElements = static_cast<size_t>(c.m * c.count * R);
                auto run = [&](FirstFn kernel, const std::vector<float>& input, size_t dstOffset) {
                    // The source sits 4 bytes off. The destination holds 8 bytes per output
                    // element, at the offset the caller chooses.
                    GuardedBuffer src(4 * input.size(), 4), dst(8 * outElements, dstOffset);
                    src.Load(input.data(), 4 * input.size());
                    kernel(src.as<float>(), c.stride, dst.as<float>(), c.m, c.count, index.data());
                    EXPECT_TRUE(dst.GuardsIntact());
                    const std::vector<float> out = dst.Read<float>(2 * outElements);
                    return split ? FromSplit(out) : out;
                };
                for (bool fwd : {false, true}) {
                    const std::vector<float> y = run(fwd ? f.fwd[level] : f.inv[level], x, 0);
                    std::vector<ComplexD> expected(outElements);
                    for (int j = 0; j < c.count; ++j)
                        for (int t = 0; t < c.m; ++t) {
                            std::vector<ComplexD> a(static_cast<size_t>(R));
                            for (int l = 0; l < R; ++l) {
                                // Same leg gather as the kernel: block start from the index table,
                                // plus (t + l m) stride.
                                const size_t e = static_cast<size_t>(index[static_cast<size_t>(j)] + (t + l * c.m) * c.stride);
                                a[static_cast<size_t>(l)] = ComplexD(x[2 * e], x[2 * e + 1]);
                            }
                            const std::vector<ComplexD> yb = Butterfly(a, fwd ? 1 : -1);
                            // Each butterfly's R outputs are contiguous, at (j m + t) R + k.
                            for (int k = 0; k < R; ++k) expected[static_cast<size_t>((j * c.m + t) * R + k)] = yb[static_cast<size_t>(k)];
                        }
                    EXPECT_TRUE(Near(y, expected)) << (fwd ? "Fwd" : "Inv");
                    // Moving the destination 8 bytes must not change a single bit of the result.
                    EXPECT_TRUE(SameBits(run(fwd ? f.fwd[level] : f.inv[level], x, 8), y)) << "dst 8 bytes off";
                }
                const std::vector<float> inv = run(f.inv[level], x, 0), fwd = run(f.fwd[level], x, 0);
                // For two legs, exp(+/- i pi) is -1 either way, so the Fwd and Inv outputs must be
                // identical.
                if (R == 2)
                    EXPECT_TRUE(SameBits(fwd, inv)) << "radix 2 has no sign";
                else
                    EXPECT_TRUE(SameBits(run(f.fwd[level], Conjugated(x, false), 0), Conjugated(inv, false))) << "mirror";
                if (level != dspLevelGeneric) {
                    // count and stride are packed as count * 100 + stride. This is unambiguous
                    // because every stride here is below 100.
                    auto [it, fresh] = sseResult.try_emplace({c.m, c.count * 100 + c.stride}, inv);
                    if (!fresh) {
                        EXPECT_TRUE(SameBits(inv, it->second)) << "SSE levels differ";
                    }
                }
            }
        }
    }
}

// The radix-7 and radix-11 stages against their paths: split-four groups aligned or not, aligned pairs,
// and the stage's own loop at unaligned addresses, all the same bits.
TEST(DftKernels, Radix7And11PathsGiveTheStagesBits)
{
    struct Paths {
        // Each member is indexed by direction (0 for Inv, 1 for Fwd) and then by level.
        int radix;
        StageFn stage[2][dspLevelCount], pairsAligned[2][dspLevelCount], split4[2][dspLevelCount], split4Aligned[2][dspLevelCount];
    };
#define DSP_PATHS(R)                                                                                                         \
    Paths                                                                                                                    \
    {                                                                                                                        \
        R,                                                                                                                   \
            {DSP_SSE_LEVEL_BUILDS(dspDftInvRadix##R), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix##R)},                              \
            {DSP_SSE_LEVEL_BUILDS(dspDftInvRadix##R##PairsAligned), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix##R##PairsAligned)},  \
            {DSP_SSE_LEVEL_BUILDS(dspDftInvRadix##R##Split4), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix##R##Split4)},              \
            {DSP_SSE_LEVEL_BUILDS(dspDftInvRadix##R##Split4Aligned), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix##R##Split4Aligned)} \
    }
    const Paths kPaths[] = {DSP_PATHS(7), DSP_PATHS(11)};
#undef DSP_PATHS
    for (const Paths& p : kPaths)
        for (DspProcessorLevel level : SupportedDspLevels()) {
            // These paths have only SSE-level builds.
            if (level == dspLevelGeneric) continue;
            for (int fwd = 0; fwd < 2; ++fwd)
                for (const StageCase& c : {StageCase{8, 2}, StageCase{4, 1}, StageCase{6, 2}, StageCase{2, 1}, StageCase{5, 2}, StageCase{1, 3}}) {
                    SCOPED_TRACE(Name(p.radix, level) + (fwd ? " Fwd" : " Inv") + " L " + std::to_string(c.L));
                    // The same rule as the stage uses: split-four order exactly when L is a
                    // multiple of 4.
                    const bool split = c.L % 4 == 0;
                    std::mt19937 rng(static_cast<uint32_t>(p.radix + c.L));
                    // sse = true, so butterfly 0's twiddles are written for even L and stay NaN
                    // for L = 5 and 1.
                    const StageTwiddles tw = DedicatedTwiddles(p.radix, c.L, true, rng);
                    const std::vector<float> x = RandomComplexSignal(static_cast<size_t>(p.radix * c.L * c.count), 77);
                    auto run = [&](StageFn kernel, size_t srcOffset, size_t dstOffset, bool inPlace) {
                        return RunStage(kernel, x, split, tw.table.p, c.L, c.count, srcOffset, dstOffset, inPlace);
                    };
                    // The plain stage at aligned addresses is the reference every other run must
                    // reproduce exactly.
                    const std::vector<float> y = run(p.stage[fwd][level], 0, 0, false);
                    // Aligned, half-aligned and fully misaligned source and destination pairs all
                    // go through the stage's own dispatch.
                    for (auto [srcOffset, dstOffset] : {std::pair<size_t, size_t>{8, 8}, {0, 8}, {4, 0}, {12, 4}})
                        EXPECT_TRUE(SameBits(run(p.stage[fwd][level], srcOffset, dstOffset, false), y)) << srcOffset << " " << dstOffset;
                    EXPECT_TRUE(SameBits(run(p.stage[fwd][level], 8, 8, true), y)) << "in place";
                    if (split) {
                        // The aligned split-four path runs only at offset 0, in and out of place.
                        // The general split-four path also runs at offsets 4 and 8.
                        EXPECT_TRUE(SameBits(run(p.split4Aligned[fwd][level], 0, 0, false), y));
                        EXPECT_TRUE(SameBits(run(p.split4Aligned[fwd][level], 0, 0, true), y));
                        EXPECT_TRUE(SameBits(run(p.split4[fwd][level], 4, 8, false), y));
                        EXPECT_TRUE(SameBits(run(p.split4[fwd][level], 0, 0, false), y));
                    } else if (c.L % 2 == 0) {
                        // The aligned pairs path covers even L that is not a multiple of 4, both
                        // out of place and in place.
                        EXPECT_TRUE(SameBits(run(p.pairsAligned[fwd][level], 0, 0, false), y));
                        EXPECT_TRUE(SameBits(run(p.pairsAligned[fwd][level], 0, 0, true), y));
                    }
                }
        }
}

// A radix-7 or radix-11 first-stage butterfly of leg 1 alone gives the butterfly constants exactly:
// (cos, +/- sin) of 2 pi k/R.
TEST(DftKernels, Radix7And11FirstStageGivesItsConstants)
{
    for (const Family<FirstFn>& f : kFirsts) {
        // Only the radix-7 and radix-11 first stages are checked here.
        if (f.radix < 7) continue;
        const int R = f.radix;
        for (DspProcessorLevel level : SupportedDspLevels()) {
            if (!f.inv[level]) continue;
            std::vector<float> x(2 * static_cast<size_t>(R), 0.0f), y(2 * static_cast<size_t>(R));
            // Float 2 is the real part of element 1, so only leg 1 is set to 1, with m = 1 and
            // stride 1.
            x[2] = 1.0f;
            const int32_t index[1] = {0};
            // With only leg 1 set, y_k = exp(sign 2 pi i k / R). The kernel's outputs must equal
            // float-rounded double cos and sin exactly, with Inv giving the negated sine.
            for (bool fwd : {false, true}) {
                (fwd ? f.fwd : f.inv)[level](x.data(), 1, y.data(), 1, 1, index);
                for (int k = 0; k < R; ++k) {
                    const double angle = 2 * std::numbers::pi * k / R;
                    EXPECT_EQ(y[2 * k], static_cast<float>(std::cos(angle))) << Name(R, level) << " " << k;
                    EXPECT_EQ(y[2 * k + 1], static_cast<float>((fwd ? 1 : -1) * std::sin(angle))) << Name(R, level) << " " << k;
                }
            }
        }
    }
}

using FirstPrimeFn = void (*)(const float*, int, float*, int, int, const float*, float*);
using PrimeFn = void (*)(const float*, float*, int, int, const float*, const float*, float*);
// Indexed by direction (0 for Inv, 1 for Fwd) and then by level. Both have builds at every level.
const FirstPrimeFn kFirstPrime[2][dspLevelCount] = {DSP_LEVEL_BUILDS(dspDftInvFirstPrime), DSP_LEVEL_BUILDS(dspDftFwdFirstPrime)};
const PrimeFn kPrime[2][dspLevelCount] = {DSP_LEVEL_BUILDS(dspDftInvPrime), DSP_LEVEL_BUILDS(dspDftFwdPrime)};

// Agreement with the double-precision butterflies, the bound growing with the radix.
::testing::AssertionResult NearForRadix(const std::vector<float>& actual, const std::vector<ComplexD>& expected, int p)
{
    for (size_t e = 0; e < expected.size(); ++e) {
        const double err = std::abs(ComplexD(actual[2 * e], actual[2 * e + 1]) - expected[e]);
        // For example, p = 31 allows an error of 3.1e-5, against 3e-6 for p = 3.
        if (!(err <= 1e-6 * p)) return ::testing::AssertionFailure() << "element " << e << " off by " << err;
    }
    return ::testing::AssertionSuccess();
}

TEST(DftKernels, OddPrimeFirstStage)
{
    // Each case has count 1. Only m and stride vary, against primes from 3 up to 31.
    for (int p : {3, 7, 13, 31})
        for (FirstCase c : {FirstCase{1, 1, 1}, FirstCase{2, 1, 3}, FirstCase{5, 1, 2}}) {
            SCOPED_TRACE("p " + std::to_string(p) + " m " + std::to_string(c.m) + " stride " + std::to_string(c.stride));
            // The source holds m p elements spaced stride apart. The output is m contiguous
            // butterflies of p values each.
            const size_t srcElements = static_cast<size_t>(c.m * p * c.stride), outElements = static_cast<size_t>(c.m * p);
            const std::vector<float> x = RandomComplexSignal(srcElements, static_cast<uint32_t>(p * 10 + c.m));
            std::map<int, std::vector<float>> sse;  // by direction
            for (DspProcessorLevel level : SupportedDspLevels()) {
                // Roots are built for the level being tested and passed to both directions.
                const LevelRoots roots(p, level);
                // Scratch of 8 p floats, shared by both directions and by the impulse check.
                Table scratch(8 * static_cast<size_t>(p));
                for (int fwd = 0; fwd < 2; ++fwd) {
                    GuardedBuffer src(4 * x.size(), 4), dst(8 * outElements, 8);
                    src.Load(x.data(), 4 * x.size());
                    kFirstPrime[fwd][level](src.as<float>(), c.stride, dst.as<float>(), p, c.m, roots.floats(), scratch.p);
                    EXPECT_TRUE(dst.GuardsIntact());
                    const std::vector<float> y = dst.Read<float>(2 * outElements);
                    std::vector<ComplexD> expected(outElements);
                    for (int b = 0; b < c.m; ++b) {
                        std::vector<ComplexD> a(static_cast<size_t>(p));
                        for (int n = 0; n < p; ++n) {
                            // The legs of butterfly b sit at (b + n m) stride, that is, m stride
                            // elements apart.
                            const size_t e = static_cast<size_t>((b + n * c.m) * c.stride);
                            a[static_cast<size_t>(n)] = ComplexD(x[2 * e], x[2 * e + 1]);
                        }
                        const std::vector<ComplexD> yb = Butterfly(a, fwd ? 1 : -1);
                        // Butterfly b's p outputs occupy elements b p to b p + p - 1.
                        std::copy(yb.begin(), yb.end(), expected.begin() + b * p);
                    }
                    EXPECT_TRUE(NearForRadix(y, expected, p)) << DspLevelName(level) << (fwd ? " Fwd" : " Inv");
                    if (level != dspLevelGeneric) {
                        // The first SSE level stores each direction's output, and later SSE levels
                        // must match it bit for bit.
                        auto [it, fresh] = sse.try_emplace(fwd, y);
                        if (!fresh) {
                            EXPECT_TRUE(SameBits(y, it->second)) << DspLevelName(level) << " differs from the other SSE levels";
                        }
                    }
                }
                // Leg 0 alone gives its value at every output.
                std::vector<float> impulse(2 * static_cast<size_t>(p), 0.0f), y(2 * static_cast<size_t>(p));
                // Values exactly representable in float. With leg 0 alone, every output is that
                // value times exp(0), so an exact match is expected.
                impulse[0] = 0.375f;
                impulse[1] = -1.5f;
                kFirstPrime[0][level](impulse.data(), 1, y.data(), p, 1, roots.floats(), scratch.p);
                // Only the Inv kernel is checked with the impulse, at m = 1 and stride 1.
                for (int k = 0; k < p; ++k) EXPECT_TRUE(y[2 * k] == 0.375f && y[2 * k + 1] == -1.5f) << DspLevelName(level) << " " << k;
            }
        }
}

// Twiddles of an odd-prime stage in the table layout of the level: butterfly j's values at elements
// p j .. p j + p - 1, or split-four groups of p rows when the SSE levels run L a multiple of 4. Leg 0
// and, where the path does not read them, butterfly 0's entries hold NaN.
StageTwiddles PrimeTwiddles(int p, int L, bool quads, std::mt19937& rng)
{
    return StageTwiddles(p, L, quads, rng, [&](int j, int l) {
        // Quads: p = 3, j = 5, l = 2 gives real at 8 (1 * 3 + 2) + 1 = 41 and imaginary at 45.
        // Interleaved: the same j and l give 2 (15 + 2) = 34 and 35.
        const int64_t re = quads ? 8 * ((j / 4) * p + l) + j % 4 : 2 * (static_cast<int64_t>(p) * j + l);
        return Slot{re, re + (quads ? 4 : 1)};
    });
}

TEST(DftKernels, OddPrimeTwiddledStage)
{
    for (int p : {3, 7, 13, 23})
        for (int L : {1, 2, 3, 4, 6, 8}) {
            std::map<int, std::vector<float>> sse;  // by direction
            // One signal per (p, L), shared by all levels and both directions.
            const std::vector<float> x = RandomComplexSignal(static_cast<size_t>(p * L), static_cast<uint32_t>(p * 100 + L));
            for (DspProcessorLevel level : SupportedDspLevels()) {
                SCOPED_TRACE("p " + std::to_string(p) + " L " + std::to_string(L) + " " + DspLevelName(level));
                const bool split = level != dspLevelGeneric && L % 4 == 0;
                // Reseeding per level gives every level the same twiddle values, whatever the
                // layout. SSE outputs can therefore be compared bit for bit.
                std::mt19937 rng(static_cast<uint32_t>(p + L));
                const StageTwiddles tw = PrimeTwiddles(p, L, split, rng);
                const LevelRoots roots(p, level);
                // Scratch of 32 p floats, reused by every run of this level.
                Table scratch(32 * static_cast<size_t>(p));
                for (int fwd = 0; fwd < 2; ++fwd) {
                    const PrimeFn kernel = kPrime[fwd][level];
                    auto run = [&](size_t srcOffset, size_t dstOffset, bool inPlace) {
                        // As in RunStage, only the kernel sees split order; the caller receives
                        // interleaved values.
                        const std::vector<float> in = split ? ToSplit(x) : x;
                        GuardedBuffer src(4 * in.size(), srcOffset), dst(4 * in.size(), dstOffset);
                        src.Load(in.data(), 4 * in.size());
                        float* out = inPlace ? src.as<float>() : dst.as<float>();
                        // The output pointer aliases the source when run in place.
                        kernel(src.as<float>(), out, p, L, roots.floats(), tw.table.p, scratch.p);
                        EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
                        const std::vector<float> y = (inPlace ? src : dst).Read<float>(in.size());
                        return split ? FromSplit(y) : y;
                    };
                    const std::vector<float> y = run(0, 0, false);
                    std::vector<ComplexD> expected(static_cast<size_t>(p * L));
                    for (int j = 0; j < L; ++j) {
                        std::vector<ComplexD> a(static_cast<size_t>(p));
                        for (int n = 0; n < p; ++n) {
                            // A single block: the legs of butterfly j are at n L + j, and its
                            // outputs go back to k L + j.
                            const size_t e = static_cast<size_t>(n * L + j);
                            const ComplexD w = n == 0 ? 1.0 : tw.w[static_cast<size_t>(j * p + n)];
                            a[static_cast<size_t>(n)] = ComplexD(x[2 * e], x[2 * e + 1]) * (fwd ? std::conj(w) : w);
                        }
                        const std::vector<ComplexD> yb = Butterfly(a, fwd ? 1 : -1);
                        for (int k = 0; k < p; ++k) expected[static_cast<size_t>(k * L + j)] = yb[static_cast<size_t>(k)];
                    }
                    EXPECT_TRUE(NearForRadix(y, expected, p)) << (fwd ? "Fwd" : "Inv");
                    // The source 4 bytes off and the destination 8 bytes off must give the same
                    // bits.
                    EXPECT_TRUE(SameBits(run(4, 8, false), y)) << "data off a 16-byte boundary";
                    EXPECT_TRUE(SameBits(run(8, 8, true), y)) << "in place";
                    if (level != dspLevelGeneric) {
                        auto [it, fresh] = sse.try_emplace(fwd, y);
                        if (!fresh) {
                            EXPECT_TRUE(SameBits(y, it->second)) << "SSE levels differ";
                        }
                    }
                }
            }
        }
}

using InterleaveFn = void (*)(float*, int);
// The interleave exists only at the SSE levels; the chirp product and zeroing have builds at every
// level.
const InterleaveFn kInterleave[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspDftInterleave4C32);
using ChirpMulFn = void (*)(const float*, const float*, float*, int);
const ChirpMulFn kChirpMul[dspLevelCount] = DSP_LEVEL_BUILDS(dspDftChirpMulC32);
using ChirpZeroFn = void (*)(float*, int);
const ChirpZeroFn kChirpZero[dspLevelCount] = DSP_LEVEL_BUILDS(dspDftChirpZeroC32);

TEST(DftFrame, InterleaveFourAtATime)
{
    // Each level that has an interleave build converts split-four data back to interleaved in
    // place.
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (!kInterleave[level]) continue;
        for (int len : {4, 8, 160})
            for (size_t offset : {0, 4, 8}) {
                // Lengths of 4, 8 and 160 are all whole groups of four, matching the ToSplit
                // layout.
                const std::vector<float> x = RandomComplexSignal(static_cast<size_t>(len), static_cast<uint32_t>(len));
                // 8 len bytes at offsets of 0, 4 and 8 check that alignment does not change the
                // result.
                GuardedBuffer data(8 * static_cast<size_t>(len), offset);
                const std::vector<float> split = ToSplit(x);
                data.Load(split.data(), 4 * split.size());
                // The result must equal the original interleaved signal bit for bit.
                kInterleave[level](data.as<float>(), len);
                EXPECT_TRUE(SameBits(data.Read<float>(x.size()), x)) << DspLevelName(level) << " " << len << " " << offset;
                EXPECT_TRUE(data.GuardsIntact());
            }
    }
}

TEST(DftFrame, ChirpProducts)
{
    for (DspProcessorLevel level : SupportedDspLevels())
        for (int len : {0, 1, 3, 5, 515, 516, 517, 1030})
            for (int target : {0, 1, 2})  // dst separate, dst = a, dst = b
                for (size_t offset : {0, 8}) {
                    // Lengths include 0, 1 and odd values, plus 515 to 517 around a multiple of 4,
                    // so every tail length is reached.
                    SCOPED_TRACE(std::string(DspLevelName(level)) + " len " + std::to_string(len) + " target " + std::to_string(target));
                    const size_t n = static_cast<size_t>(len), bytes = 8 * n;
                    const std::vector<float> va = RandomComplexSignal(n, 1), vb = RandomComplexSignal(n, 2);
                    // b always sits 4 bytes off. a and out share the looped offset.
                    GuardedBuffer a(bytes, offset), b(bytes, 4), out(bytes, offset);
                    // With len 0 nothing is loaded, since the byte count is zero.
                    if (len > 0) {
                        a.Load(va.data(), bytes);
                        b.Load(vb.data(), bytes);
                    }
                    // Targets 1 and 2 make the destination alias a or b, so the product must be
                    // right even when it overwrites an input.
                    float* dst = target == 0 ? out.as<float>() : target == 1 ? a.as<float>() : b.as<float>();
                    kChirpMul[level](a.as<float>(), b.as<float>(), dst, len);
                    // ASSERT ends the whole test on a guard breach, so one overrun is not followed
                    // by further reads of a damaged buffer.
                    ASSERT_TRUE(a.GuardsIntact() && b.GuardsIntact() && out.GuardsIntact());
                    // With no elements, the separate output buffer must stay untouched.
                    if (len == 0) {
                        EXPECT_TRUE(out.RegionUntouched());
                        continue;
                    }
                    std::vector<float> expected(2 * n);
                    for (size_t k = 0; k < n; ++k) {
                        const float ar = va[2 * k], ai = va[2 * k + 1], br = vb[2 * k], bi = vb[2 * k + 1];
                        // The generic level is expected to form each product in double and round
                        // once. The SSE levels are expected to give the bits of the plain float
                        // expressions.
                        if (level == dspLevelGeneric) {
                            expected[2 * k] = static_cast<float>(static_cast<double>(ar) * br - static_cast<double>(ai) * bi);
                            expected[2 * k + 1] = static_cast<float>(static_cast<double>(ar) * bi + static_cast<double>(ai) * br);
                        } else {
                            expected[2 * k] = ar * br - ai * bi;
                            expected[2 * k + 1] = ar * bi + ai * br;
                        }
                    }
                    // The result is read from whichever buffer served as the destination.
                    GuardedBuffer& result = target == 0 ? out : target == 1 ? a : b;
                    EXPECT_TRUE(SameBits(result.Read<float>(2 * n), expected));
                }
}

TEST(DftFrame, ChirpZeroPadding)
{
    for (DspProcessorLevel level : SupportedDspLevels())
        for (int len = 0; len <= 11; ++len)
            for (size_t offset : {0, 4, 8}) {
                // Room for 12 complex values, so every len from 0 to 11 stays inside the buffer.
                GuardedBuffer data(8 * 12, offset);
                // The buffer's initial contents, so untouched floats can be checked bit for bit
                // afterwards.
                const std::vector<float> before = data.Read<float>(24);
                kChirpZero[level](data.as<float>(), len);
                const std::vector<float> after = data.Read<float>(24);
                // The first 2 len floats must hold the bits of +0.0 exactly. Every float after
                // them must keep its earlier bits.
                for (size_t i = 0; i < 24; ++i)
                    ASSERT_EQ(BitsOf(after[i]), i < 2 * static_cast<size_t>(len) ? 0u : BitsOf(before[i]))
                        << DspLevelName(level) << " len " << len << " float " << i;
                EXPECT_TRUE(data.GuardsIntact());
            }
}

}  // namespace
