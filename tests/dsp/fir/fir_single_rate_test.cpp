// Single-rate filtering, direct and by FFT blocks, against a direct convolution in double; the chunking of
// the in-place filter, the FFT path's blocks, the builds that agree bit for bit, and the kinds without a
// delay line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dsp/fir/fir.h"
#include "dsp/fir/fir_kernels.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"
#include "tests/dsp/fir/fir_test_support.h"

using namespace zeltest;

namespace {

std::vector<float> Slice(const std::vector<float>& v, size_t from, size_t n)
{
    return std::vector<float>(v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + n));
}

FirExpected SliceExpected(const FirExpected& e, size_t from, size_t n)
{
    FirExpected s;
    s.value.assign(e.value.begin() + static_cast<ptrdiff_t>(from), e.value.begin() + static_cast<ptrdiff_t>(from + n));
    s.magnitude.assign(e.magnitude.begin() + static_cast<ptrdiff_t>(from), e.magnitude.begin() + static_cast<ptrdiff_t>(from + n));
    return s;
}

int FftLength(int L)
{
    int b = 2;
    while ((1 << b) <= L) ++b;
    return L > 63 ? 1 << (b + 1) : -1;
}

// A stream in calls that cross every switch of the filter: the staged inputs (L rounded up to 4, plus 1),
// the FFT block's threshold of 512, one block of N - L + 1 outputs and one more.
std::vector<int> CallCounts(int L)
{
    const int staged = ((L + 3) & ~3) + 1, n = FftLength(L) - L + 1;
    std::vector<int> counts = {1, staged - 1, staged, staged + 1, 511, 512, 513, 3, 1500};
    if (L > 63) counts.insert(counts.end(), {n, n + 1});
    return counts;
}

const int kLengths[] = {1, 2, 3, 4, 5, 7, 31, 32, 33, 63, 64, 65, 66, 127, 128, 129, 600};

// Out of place and in place, at every level: within the rounding of a float sum (direct calls) or of the
// FFT-block convolution (calls of 512 or more on states of more than 63 taps); the builds that share their
// code give the same bits.
TEST(FirSingleRate, DirectAndFftBlockAgainstConvolution)
{
    for (int L : kLengths) {
        SCOPED_TRACE("L " + std::to_string(L));
        const std::vector<float> h = RandomReal(static_cast<size_t>(L), static_cast<uint32_t>(L));
        const std::vector<float> history = RandomReal(static_cast<size_t>(L), 99);
        const std::vector<float> delay(history.rbegin(), history.rend());
        const std::vector<int> counts = CallCounts(L);
        size_t total = 0;
        for (int c : counts) total += static_cast<size_t>(c);
        const std::vector<float> input = RandomReal(total, 7);
        const FirExpected expected = Convolve(h, history, input);
        std::map<DspProcessorLevel, std::vector<float>> outOfPlace;
        forEachDspLevel([&](DspProcessorLevel level) {
            FirState a(h, 1, 0, 1, 0, delay.data()), b(h, 1, 0, 1, 0, delay.data());
            std::vector<float> y, inPlace = input;
            size_t at = 0;
            for (int count : counts) {
                std::vector<float> out(static_cast<size_t>(count));
                ASSERT_EQ(dspFirF32(input.data() + at, out.data(), count, a.get()), dspOk);
                ASSERT_EQ(dspFirF32InPlace(inPlace.data() + at, count, b.get()), dspOk);
                const FirExpected part = SliceExpected(expected, at, static_cast<size_t>(count));
                const bool fft = L > 63 && count >= 512;
                EXPECT_TRUE(fft ? WithinFftRounding(out, part, FftLength(L)) : WithinSumRounding(out, part, L)) << "count " << count;
                // Up to 4096 samples the in-place filter goes directly.
                EXPECT_TRUE(WithinSumRounding(Slice(inPlace, at, static_cast<size_t>(count)), part, L)) << "count " << count;
                if (!fft) {
                    EXPECT_TRUE(SameBits(Slice(inPlace, at, static_cast<size_t>(count)), out)) << "count " << count;
                }
                y.insert(y.end(), out.begin(), out.end());
                at += static_cast<size_t>(count);
            }
            EXPECT_TRUE(SameBits(std::vector<float>(a->delayLine, a->delayLine + L), Slice(input, total - L, L)));
            EXPECT_EQ(a->delayIndex, 0);
            outOfPlace[level] = y;
        });
        // Levels 3 to 5 are one code; levels 1 and 2 share the direct kernel, and their FFT blocks where
        // their complex FFTs of half the block agree; below 32 taps every SSE build runs the same kernel.
        ExpectLevelsAgree(outOfPlace, dspLevelSsse3, dspLevelAvx);
        if (L <= 63 || ComplexFftBitsAsLevel2(dspLevelSse2, static_cast<int>(std::log2(FftLength(L))) - 1))
            ExpectLevelsAgree(outOfPlace, dspLevelSse2, dspLevelSse3);
        if (L < 32) ExpectLevelsAgree(outOfPlace, dspLevelSse2, dspLevelAvx);
    }
}

// Which calls take the FFT path: a state of 64 taps switches at 512 samples; in place, a chunk of 4096 goes
// by FFT blocks only when 512 samples or more follow it. The block buffer shows whether it ran.
TEST(FirSingleRate, WhenTheFftBlockPathRuns)
{
    const std::vector<float> h = RandomReal(64, 1);
    const float untouched = FromBits(0x7FC0BEEF);
    auto ran = [&](const DspFirState* s) {
        return !std::all_of(s->fftBlock, s->fftBlock + s->fftLength, [&](float v) { return BitsOf(v) == BitsOf(untouched); });
    };
    forEachDspLevel([&](DspProcessorLevel) {
        struct Case {
            bool inPlace;
            int count;
            bool fft;
        };
        for (const Case& c : {Case{false, 511, false}, Case{false, 512, true}, Case{true, 4096, false}, Case{true, 4096 + 511, false},
                              Case{true, 4096 + 512, true}}) {
            FirState state(h, 1, 0, 1, 0);
            std::fill(state->fftBlock, state->fftBlock + state->fftLength, untouched);
            std::vector<float> x = RandomReal(static_cast<size_t>(c.count), 2), y(x.size());
            const std::vector<float> input = x;
            ASSERT_EQ(c.inPlace ? dspFirF32InPlace(x.data(), c.count, state.get()) : dspFirF32(x.data(), y.data(), c.count, state.get()),
                      dspOk);
            EXPECT_EQ(ran(state.get()), c.fft) << c.count << (c.inPlace ? " in place" : "");
            if (c.inPlace && c.count == 4096 + 512) {
                // The first chunk as a call of its own (by FFT blocks), the last 512 directly.
                const FirExpected e = Convolve(h, {}, input);
                EXPECT_TRUE(WithinFftRounding(Slice(x, 0, 4096), SliceExpected(e, 0, 4096), 256));
                EXPECT_TRUE(WithinSumRounding(Slice(x, 4096, 512), SliceExpected(e, 4096, 512), 64));
            }
        }
        // 63 taps never carry an FFT block.
        FirState small(RandomReal(63, 3), 1, 0, 1, 0);
        EXPECT_EQ(small->fftLength, -1);
    });
}

// Overlap-save blocks of n = N - L + 1 outputs: after a call the block buffer holds the last block, whose
// outputs sit from position L - 1 on.
TEST(FirSingleRate, FftBlocksOfACall)
{
    struct Case {
        int L, count, lastBlockOutputs;
    };
    // L = 64: N = 256, n = 193. 512 samples: 193, then a block straight from the input (r = 319), then 126.
    // L = 128: N = 512, n = 385. 1000 samples: 385, a full block (r = 615), then 230. L = 127: n = 130.
    const Case cases[] = {{64, 512, 126}, {64, 193, 193}, {64, 194, 1}, {128, 1000, 230}, {127, 1000, 90}, {600, 520, 520}};
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Case& c : cases) {
            SCOPED_TRACE("L " + std::to_string(c.L) + " count " + std::to_string(c.count));
            const std::vector<float> h = RandomReal(static_cast<size_t>(c.L), 5);
            const std::vector<float> x = RandomReal(static_cast<size_t>(c.count), 6);
            FirState state(h, 1, 0, 1, 0);
            std::vector<float> y(x.size());
            if (c.count >= 512) {
                ASSERT_EQ(dspFirF32(x.data(), y.data(), c.count, state.get()), dspOk);
            } else {
                // Below 512 samples the entries go directly: the FFT path of the level, called as they call it.
                const auto block = std::array DSP_LEVEL_BUILDS(dspFirFftBlockF32)[dspActiveLevel.load()];
                ASSERT_EQ(block(state.get(), x.data(), y.data(), c.count), dspOk);
            }
            EXPECT_TRUE(WithinFftRounding(y, Convolve(h, {}, x), state->fftLength));
            EXPECT_TRUE(SameBits(Slice(std::vector<float>(state->fftBlock, state->fftBlock + state->fftLength), c.L - 1, c.lastBlockOutputs),
                                 Slice(y, y.size() - c.lastBlockOutputs, c.lastBlockOutputs)));
            // The delay line holds the last L samples of the stream, history included when the call is shorter.
            std::vector<float> stream(static_cast<size_t>(c.L), 0.0f);
            stream.insert(stream.end(), x.begin(), x.end());
            EXPECT_TRUE(SameBits(std::vector<float>(state->delayLine, state->delayLine + c.L), Slice(stream, stream.size() - c.L, c.L)));
        }
    });
}

// Records of the kinds nothing creates: no delay line, the input carrying its own history.
struct NoDelayRecord {
    std::vector<float> rows;
    DspFirState record{};
    NoDelayRecord(uint32_t tag, const std::vector<float>& h, int up, int upPhase, int down, int downPhase)
    {
        const int L = static_cast<int>(h.size());
        // Four shifted rows of 68 floats for 64 taps (the 64-tap kernels read them), else the plain reversal.
        rows.assign(L == 64 ? 4 * 68 + 4 : static_cast<size_t>(L) + 4, 0.0f);
        for (int k = 0; k < (L == 64 ? 4 : 1); ++k)
            for (int i = 0; i < L; ++i) rows[static_cast<size_t>(k * 68 + k + i)] = h[static_cast<size_t>(L - 1 - i)];
        record.tag = tag;
        record.reversedTaps = rows.data();
        record.tapsLength = L;
        record.up = up;
        record.upPhase = upPhase;
        record.down = down;
        record.downPhase = downPhase;
    }
};

// FI33: y[i] = sum_k R[k] x[i + k]. FI34: the sample positions of the stored phases, from scratch every call.
TEST(FirSingleRate, KindsWithoutADelayLine)
{
    struct Case {
        uint32_t tag;
        int L, up, upPhase, down, downPhase, count;
    };
    const Case cases[] = {
        {dspFirTagSingleRateNoDelay, 64, 1, 0, 1, 0, 37}, {dspFirTagSingleRateNoDelay, 64, 1, 0, 1, 0, 3},
        {dspFirTagSingleRateNoDelay, 10, 1, 0, 1, 0, 21}, {dspFirTagMultirateNoDelay, 64, 1, 0, 10, 0, 5},
        {dspFirTagMultirateNoDelay, 64, 1, 0, 10, 0, 1},  {dspFirTagMultirateNoDelay, 64, 1, 0, 10, 0, 3},
        {dspFirTagMultirateNoDelay, 10, 3, 1, 2, 1, 9},   {dspFirTagMultirateNoDelay, 5, 4, 3, 3, 2, 8},
    };
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Case& c : cases) {
            SCOPED_TRACE("L " + std::to_string(c.L) + " up " + std::to_string(c.up) + " down " + std::to_string(c.down) + " count " +
                         std::to_string(c.count));
            const std::vector<float> h = RandomReal(static_cast<size_t>(c.L), 3);
            NoDelayRecord r(c.tag, h, c.up, c.upPhase, c.down, c.downPhase);
            const DspFirState before = r.record;
            // The samples the formula names: from the first at or after each output's position.
            const int outputs = c.count * c.up;
            const int64_t lastPosition = int64_t{outputs - 1} * c.down + c.downPhase;
            const int64_t firstSample = (lastPosition - c.upPhase + c.up - 1) / c.up;
            const size_t need = c.tag == dspFirTagSingleRateNoDelay ? static_cast<size_t>(c.count + c.L - 1) : static_cast<size_t>(firstSample + (c.L + c.up - 1) / c.up);
            for (int offset : {0, 1}) {
                PageEndFloats src(need + static_cast<size_t>(offset));
                const std::vector<float> x = RandomReal(need, 4);
                std::memcpy(src.data(), x.data(), need * sizeof(float));
                std::vector<float> y(static_cast<size_t>(outputs));
                ASSERT_EQ(dspFirF32(src.data(), y.data(), c.count, &r.record), dspOk);
                FirExpected e;
                for (int n = 0; n < outputs; ++n) {
                    const int64_t d = int64_t{n} * c.down + c.downPhase;
                    double sum = 0.0, magnitude = 0.0;
                    for (int64_t s = 0; s < static_cast<int64_t>(need); ++s) {
                        const int64_t k = s * c.up + c.upPhase - d;  // meets R[k]
                        if (k < 0 || k >= c.L) continue;
                        sum += static_cast<double>(r.rows[static_cast<size_t>(k)]) * x[static_cast<size_t>(s)];
                        magnitude += std::fabs(static_cast<double>(r.rows[static_cast<size_t>(k)]) * x[static_cast<size_t>(s)]);
                    }
                    e.value.push_back(sum);
                    e.magnitude.push_back(magnitude);
                }
                EXPECT_TRUE(WithinSumRounding(y, e, c.L)) << "offset " << offset;
            }
            EXPECT_EQ(std::memcmp(&before, &r.record, sizeof before), 0);
            std::vector<float> data(static_cast<size_t>(outputs + need), 1.0f);
            EXPECT_EQ(dspFirF32InPlace(data.data(), c.count, &r.record), dspErrWrongTag);
        }
    });
}

// The one-sample kernel keeps the delay line in the block filter's form: steps and block calls in any
// order filter one signal.
TEST(FirSingleRate, OneSampleStepsBetweenBlockCalls)
{
    for (int L : {1, 11, 12, 13, 24, 70}) {
        SCOPED_TRACE("L " + std::to_string(L));
        const std::vector<float> h = RandomReal(static_cast<size_t>(L), 8);
        const std::vector<float> x = RandomReal(400, 9);
        const FirExpected expected = Convolve(h, {}, x);
        forEachDspLevel([&](DspProcessorLevel level) {
            if (level == dspLevelGeneric) return;
            const auto step = std::array{dspFirOneF32_Sse2, dspFirOneF32_Sse2, dspFirOneF32_Sse3,
                                         dspFirOneF32_Ssse3, dspFirOneF32_Sse41, dspFirOneF32_Avx}[level];
            FirState state(h, 1, 0, 1, 0);
            std::vector<float> y(x.size());
            size_t at = 0;
            for (int round = 0; at < x.size(); ++round) {
                const size_t steps = std::min<size_t>(static_cast<size_t>(round * 7 % (2 * L + 3)), x.size() - at);
                for (size_t i = 0; i < steps; ++i, ++at) step(state.get(), x[at], &y[at]);
                const size_t block = std::min<size_t>(static_cast<size_t>(5 + round % 9), x.size() - at);
                if (block) {
                    ASSERT_EQ(dspFirF32(x.data() + at, y.data() + at, static_cast<int>(block), state.get()), dspOk);
                }
                at += block;
            }
            EXPECT_TRUE(WithinSumRounding(y, expected, L));
            if (L == 1) {
                for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], x[i] * h[0]) << i;
            }
            // L steps bring the index back to where it was.
            const int start = state->delayIndex;
            float out;
            for (int i = 0; i < L; ++i) step(state.get(), 0.5f, &out);
            EXPECT_EQ(state->delayIndex, start);
        });
    }
}

}  // namespace
