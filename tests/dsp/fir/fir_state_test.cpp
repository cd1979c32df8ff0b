// FIR states: the create's checks and choice of kind and mode, the worked values of the resampler states,
// the tables replayed against the filter's definition, the single-rate layouts, memory, the delay line,
// and free.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dsp/fir/fir.h"
#include "dsp/fir/fir_builders.h"
#include "dsp/memory.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fir/fir_test_support.h"
#include "tests/dsp/realfft/realfft_builds.h"

using namespace zeltest;

namespace {

// A non-null value placed in the out pointer so a test can see whether a create wrote to it; it is
// never dereferenced.
DspFirState* const kSentinel = reinterpret_cast<DspFirState*>(uintptr_t{0x5A5A5A5A});

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Taps whose values name their index: h[k] = k + 1.
std::vector<float> NamedTaps(int L)
{
    // h[k] = k + 1, so each tap value read back from a table names its index.
    std::vector<float> h(static_cast<size_t>(L));
    for (int k = 0; k < L; ++k) h[static_cast<size_t>(k)] = static_cast<float>(k + 1);
    return h;
}

TEST(FirState, CreateChecksInOrderAndWritesNothing)
{
    const std::vector<float> h(8, 1.0f);
    struct Case {
        bool out, taps;
        int L, up, upPhase, down, downPhase;
        DspStatus status;
    };
    // Each case breaks rules so the returned status shows the check order. Null pointers win even
    // with L = 0 and up = 0. Length wins over a zero up factor, and factors win over a bad phase.
    // Each phase must lie in [0, factor).
    const Case cases[] = {
        {false, true, 8, 1, 0, 3, 0, dspErrNullPointer},   {true, false, 8, 1, 0, 3, 0, dspErrNullPointer},
        {true, false, 0, 0, 5, 0, 0, dspErrNullPointer},   {true, true, 0, 1, 0, 3, 0, dspErrFirLength},
        {true, true, -1, 0, 0, 0, 0, dspErrFirLength},     {true, true, 8, 0, 0, 3, 0, dspErrMultirateFactor},
        {true, true, 8, 1, 0, 0, 7, dspErrMultirateFactor}, {true, true, 8, -2, 9, 3, 0, dspErrMultirateFactor},
        {true, true, 8, 1, 1, 3, 0, dspErrMultiratePhase}, {true, true, 8, 2, -1, 3, 0, dspErrMultiratePhase},
        {true, true, 8, 1, 0, 3, 3, dspErrMultiratePhase}, {true, true, 8, 1, 0, 1, 1, dspErrMultiratePhase},
        {true, true, 8, 3, 0, 1, -1, dspErrMultiratePhase},
    };
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Case& c : cases) {
            DspFirState* state = kSentinel;
            AllocatorWatch watch;
            EXPECT_EQ(dspFirMultirateCreate(c.out ? &state : nullptr, c.taps ? h.data() : nullptr, c.L, c.up, c.upPhase, c.down,
                                            c.downPhase, nullptr),
                      c.status)
                << c.L << " " << c.up << "/" << c.upPhase << " " << c.down << "/" << c.downPhase;
            // A refused create leaves the out pointer as it was and allocates nothing.
            EXPECT_EQ(state, kSentinel);
            EXPECT_EQ(watch.allocations, 0);
        }
    });
}

TEST(FirState, KindAndModeFollowTheTapsAgainstTheDownFactor)
{
    struct Case {
        int L, up, down;
        uint32_t tag;
        int mode;
    };
    // In these cases the step from 9 to 10 taps (down 3 or 7) and from 1 to 2 taps (up 3, down 1)
    // switches to mode 1. Below those lengths up 1 gives mode 2 and a larger up gives mode 3. Only
    // factors 1/1 give a single-rate state.
    const Case cases[] = {
        {5, 1, 1, dspFirTagSingleRate, 0}, {9, 1, 3, dspFirTagMultirate, 2},  {10, 1, 3, dspFirTagMultirate, 1},
        {9, 2, 7, dspFirTagMultirate, 3},  {10, 2, 7, dspFirTagMultirate, 1}, {1, 3, 1, dspFirTagMultirate, 3},
        {2, 3, 1, dspFirTagMultirate, 1},  {24, 1, 3, dspFirTagMultirate, 1}, {24, 3, 1, dspFirTagMultirate, 1},
    };
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Case& c : cases) {
            FirState state(NamedTaps(c.L), c.up, 0, c.down, 0);
            ASSERT_NE(state.get(), nullptr);
            EXPECT_EQ(state->tag, c.tag) << c.L << " " << c.up << " " << c.down;
            // A case mode of 0 means the mode is not checked (the single-rate case).
            if (c.mode) {
                EXPECT_EQ(state->mode, c.mode) << c.L << " " << c.up << " " << c.down;
            }
        }
    });
}

// The two states of the device resampler, at every level (mode-1 states are the same at every level).
TEST(FirState, ResamplerStatesHaveTheWorkedValues)
{
    const std::vector<float> h = NamedTaps(24);
    // Taps outside 0 to 23 read as 0, matching the zero padding in the four-wide vectors.
    auto tap = [](int index) { return index >= 0 && index < 24 ? static_cast<float>(index + 1) : 0.0f; };
    struct Worked {
        int up, down, P, E, H, G;
        std::vector<int32_t> steps;
    };
    // P = ceil(24 / up) gives 24 and 8. The phase steps sum to 4·down: 1 + 11 = 12 for down 3, and
    // 1 + 1 + 1 + 1 = 4 for down 1.
    const Worked worked[] = {{1, 3, 24, 33, 37, 8, {1, 11}}, {3, 1, 8, 9, 13, 24, {1, 1, 1, 1}}};
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Worked& w : worked) {
            SCOPED_TRACE("up " + std::to_string(w.up) + " down " + std::to_string(w.down));
            FirState state(h, w.up, 0, w.down, 0);
            const DspFirState& s = *state.get();
            EXPECT_EQ(s.tag, dspFirTagMultirate);
            EXPECT_EQ(s.mode, 1);
            EXPECT_EQ(s.tapsLength, 24);
            EXPECT_EQ(s.up, w.up);
            EXPECT_EQ(s.down, w.down);
            EXPECT_EQ(s.upPhase, 0);
            EXPECT_EQ(s.downPhase, 0);
            EXPECT_EQ(s.delayLength, w.P);
            EXPECT_EQ(s.tapsPerGroup, w.E);
            EXPECT_EQ(s.stagedInputs, w.H);
            EXPECT_EQ(s.stagedOutputs, w.G);
            EXPECT_EQ(s.fftLength, -1);
            EXPECT_EQ(s.fftSpec, nullptr);
            EXPECT_EQ(s.tapsSpectrum, nullptr);
            EXPECT_EQ(s.delayIndex, 0);
            EXPECT_EQ(s.ownsBlock, 1);
            EXPECT_EQ(std::vector<int32_t>(s.phaseTable, s.phaseTable + w.up + 1), w.steps);
            for (const void* p : {static_cast<const void*>(s.reversedTaps), static_cast<const void*>(s.fourWideTaps),
                                  static_cast<const void*>(s.phaseTable), static_cast<const void*>(s.delayLine),
                                  static_cast<const void*>(s.scratch)})
                EXPECT_TRUE(Aligned16(p));
            for (int i = 0; i < 24; ++i) EXPECT_EQ(s.reversedTaps[i], tap(23 - i));
            // Lane l of vector j of group k: h[23 + 3l - j] (capture), h[21 + k + l - 3j] (playback).
            for (int k = 0; k < w.up; ++k)
                for (int j = 0; j < w.E; ++j)
                    for (int l = 0; l < 4; ++l) {
                        // For playback, group 0 vector 8 gives indices -3 to 0, so only its last
                        // lane holds h0 = 1; this is the known vector checked at v + 32.
                        const int index = w.up == 1 ? 23 + 3 * l - j : 21 + k + l - 3 * j;
                        EXPECT_EQ(s.fourWideTaps[4 * (k * w.E + j) + l], tap(index)) << k << " " << j << " " << l;
                    }
            // Without a history the delay line starts at zero.
            for (int i = 0; i < w.P; ++i) EXPECT_EQ(s.delayLine[i], 0.0f);
        }
    });
    // The known vectors of the playback state: group 0 begins (h21, h22, h23, 0) and ends (0, 0, 0,
    // h0); group 1 begins (h22, h23, 0, 0).
    FirState playback(h, 3, 0, 1, 0);
    const float* v = playback->fourWideTaps;
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{22, 23, 24, 0}));
    EXPECT_EQ(std::vector<float>(v + 32, v + 36), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(v + 36, v + 40), (std::vector<float>{23, 24, 0, 0}));
}

TEST(FirState, ModeTwoAndThreeWorkedValues)
{
    struct Worked {
        int L, up, upPhase, down, downPhase, P, W, G, H;
        std::vector<int32_t> table;
        std::vector<float> rows;  // row after row (the SSE layout)
    };
    // For the first case, output 0 sits at position 2 and reads samples -1 to 2 through buffer
    // indices 3 to 6. Since T[0] = 3, its row starts with h3 = 4. The table's last entry is 4·down
    // = 20.
    const Worked worked[] = {
        {4, 1, 0, 5, 2, 4, 19, 4, 36, {3, 8, 13, 18, 20}, {4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}},
        {1, 2, 1, 1, 0, 1, 4, 8, 8, {1, 1, 1, 2, 2, 3, 3, 4, 4}, {0, 1, 0, 1, 0, 1, 0, 1}},
        {1, 2, 0, 1, 0, 1, 4, 8, 8, {1, 1, 2, 2, 3, 3, 4, 4, 4}, {1, 0, 1, 0, 1, 0, 1, 0}},
    };
    forEachDspLevel([&](DspProcessorLevel level) {
        for (const Worked& w : worked) {
            SCOPED_TRACE("L " + std::to_string(w.L) + " up " + std::to_string(w.up));
            FirState state(NamedTaps(w.L), w.up, w.upPhase, w.down, w.downPhase);
            const DspFirState& s = *state.get();
            EXPECT_EQ(s.mode, w.up == 1 ? 2 : 3);
            EXPECT_EQ(s.delayLength, w.P);
            EXPECT_EQ(s.stagedOutputs, w.G);
            EXPECT_EQ(s.stagedInputs, w.H);
            EXPECT_EQ(dspFirMultirateSizes(w.L, w.up, w.down, false).W, w.W);
            EXPECT_EQ(std::vector<int32_t>(s.phaseTable, s.phaseTable + 4 * w.up + 1), w.table);
            // The generic build interleaves the four rows of a group per tap position.
            std::vector<float> rows(w.rows.size());
            // This converts the generic build's interleaved layout back to row-after-row form so
            // that both layouts compare against one list.
            for (size_t r = 0; r < rows.size() / w.P; ++r)
                for (int e = 0; e < w.P; ++e)
                    rows[r * w.P + e] = level == dspLevelGeneric ? s.fourWideTaps[4 * ((r / 4) * w.P + e) + r % 4] : s.fourWideTaps[r * w.P + e];
            EXPECT_EQ(rows, w.rows);
            if (level != dspLevelGeneric) {
                // tapsPerGroup equals P in the SSE builds; the generic build's value is not
                // checked.
                EXPECT_EQ(s.tapsPerGroup, w.P);
            }
        }
    });
}

// The reads of one output: (buffer index, tap) for its non-zero taps, and the highest index read at all.
struct Reads {
    // The pairs use tap values, which NamedTaps makes distinct, so each pair fixes both the sample
    // and the tap index.
    std::set<std::pair<int64_t, float>> taps;
    int64_t highest = -1;
};

// Replays a multirate state's tables as the kernels walk them, over cycles of 4 up outputs.
std::vector<Reads> Replay(const DspFirState& s, bool interleaved, int cycles)
{
    std::vector<Reads> out;
    // One cycle is C = 4·up outputs; idx is the buffer position where the cycle starts.
    const int U = s.up, C = 4 * U, P = s.delayLength;
    const int32_t* T = s.phaseTable;
    int64_t idx = 0;
    for (int cy = 0; cy < cycles; ++cy) {
        if (s.mode == 1) {
            for (int k = 0; k < U; ++k) {
                // In mode 1, group k first advances idx by T[k]. Its four lanes then read
                // tapsPerGroup consecutive positions from idx, and T[up] finishes the cycle's
                // advance.
                idx += T[k];
                for (int m = 0; m < 4; ++m) {
                    Reads r;
                    for (int j = 0; j < s.tapsPerGroup; ++j) {
                        const float tap = s.fourWideTaps[4 * (static_cast<int64_t>(k) * s.tapsPerGroup + j) + m];
                        // Zero taps are padding; they are left out of the pairs but still counted
                        // in highest.
                        if (tap != 0.0f) r.taps.insert({idx + j, tap});
                    }
                    r.highest = idx + s.tapsPerGroup - 1;
                    out.push_back(r);
                }
            }
            idx += T[U];
        } else {
            for (int l = 0; l < C; ++l) {
                Reads r;
                for (int e = 0; e < P; ++e) {
                    // In modes 2 and 3, output l reads P positions from idx + T[l], and T[C]
                    // advances a whole cycle.
                    const float tap = interleaved ? s.fourWideTaps[4 * (static_cast<int64_t>(l / 4) * P + e) + l % 4]
                                                  : s.fourWideTaps[static_cast<int64_t>(l) * P + e];
                    if (tap != 0.0f) r.taps.insert({idx + T[l] + e, tap});
                }
                r.highest = idx + T[l] + P - 1;
                out.push_back(r);
            }
            idx += T[C];
        }
    }
    return out;
}

// For random factors, phases and lengths the tables, replayed, pair every output with exactly the samples
// and taps of y[n] = sum_k h[k] u[nD + c - k] (buffer index P + r holding input r), and the first G
// outputs read nothing beyond the P + H staged positions.
TEST(FirState, TablesReplayTheFiltersDefinition)
{
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> lengths(1, 40), factors(1, 6);
    for (int trial = 0; trial < 300; ++trial) {
        const int L = lengths(rng), U = factors(rng), D = factors(rng);
        // Factors 1/1 make a single-rate state, which has no phase table.
        if (U == 1 && D == 1) continue;
        const int a = static_cast<int>(rng() % static_cast<unsigned>(U)), c = static_cast<int>(rng() % static_cast<unsigned>(D));
        SCOPED_TRACE("L " + std::to_string(L) + " up " + std::to_string(U) + "/" + std::to_string(a) + " down " + std::to_string(D) +
                     "/" + std::to_string(c));
        const std::vector<float> h = NamedTaps(L);
        // The generic and highest levels are both replayed because their tap layouts differ.
        for (DspProcessorLevel level : {dspLevelGeneric, HighestDspLevel()}) {
            ScopedDspLevel scoped(level);
            FirState state(h, U, a, D, c);
            const DspFirState& s = *state.get();
            const int P = s.delayLength;
            // For example, L = 10 and up = 3 give P = 4.
            EXPECT_EQ(P, (L + U - 1) / U);
            EXPECT_EQ(s.mode == 1, dspFirChoosesMode1(L, U, D));
            const int entries = s.mode == 1 ? U + 1 : 4 * U + 1;
            int64_t sum = 0;
            for (int i = 0; i < entries - 1; ++i) sum += s.phaseTable[i];
            if (s.mode == 1) {
                // 4·up outputs cover 4·up·down upsampled positions, which is 4·down input samples.
                // The mode-1 steps therefore sum to 4·down.
                EXPECT_EQ(sum + s.phaseTable[U], 4 * D);
            } else {
                // In modes 2 and 3 the first 4·up entries are non-decreasing start offsets within
                // a cycle; mode 2 (up 1) spaces its first four entries by down.
                EXPECT_EQ(s.phaseTable[4 * U], 4 * D);
                EXPECT_TRUE(std::is_sorted(s.phaseTable, s.phaseTable + 4 * U));
                for (int l = 0; s.mode == 2 && l < 4; ++l) EXPECT_EQ(s.phaseTable[l], s.phaseTable[0] + l * D);
            }
            const int cycles = 6;
            const std::vector<Reads> reads = Replay(s, level == dspLevelGeneric, cycles);
            for (size_t n = 0; n < reads.size(); ++n) {
                std::set<std::pair<int64_t, float>> expected;
                const int64_t position = static_cast<int64_t>(n) * D + c;
                // Inputs r from -P (history) to the output's position are scanned for those whose
                // upsampled position meets tap k. For L 4, up 1, down 5, c 2, output 0 meets r =
                // -1 to 2 at buffer indices 3 to 6.
                for (int64_t r = -P; r <= position; ++r) {
                    const int64_t k = position - (r * U + a);
                    if (k >= 0 && k < L) expected.insert({P + r, h[static_cast<size_t>(k)]});
                }
                ASSERT_EQ(reads[n].taps, expected) << "output " << n;
                // The first G outputs must read nothing past the P + H staged positions.
                if (static_cast<int>(n) < s.stagedOutputs) {
                    EXPECT_LE(reads[n].highest, P + s.stagedInputs - 1) << "output " << n;
                }
            }
        }
    }
}

struct SingleRateLayout {
    int L;
    int fftLength;
};

TEST(FirState, SingleRateLayouts)
{
    // States up to 63 taps have no FFT; 64 and 127 taps get 256 points, and 128 taps get 512.
    const SingleRateLayout layouts[] = {{1, -1}, {5, -1}, {31, -1}, {32, -1}, {63, -1}, {64, 256}, {127, 256}, {128, 512}};
    std::mt19937 rng(3);
    forEachDspLevel([&](DspProcessorLevel level) {
        for (const SingleRateLayout& l : layouts) {
            SCOPED_TRACE("L " + std::to_string(l.L));
            const std::vector<float> h = RandomReal(static_cast<size_t>(l.L), static_cast<uint32_t>(l.L));
            FirState state(h, 1, 0, 1, 0);
            const DspFirState& s = *state.get();
            const int L = l.L, L4 = (L + 3) & ~3;
            EXPECT_EQ(s.tag, dspFirTagSingleRate);
            EXPECT_EQ(s.tapsLength, L);
            EXPECT_EQ(s.delayLength, L);
            EXPECT_EQ(s.stagedInputs, L4 + 1);
            EXPECT_EQ(s.delayIndex, 0);
            EXPECT_EQ(s.ownsBlock, 1);
            EXPECT_EQ(s.phaseTable, nullptr);
            EXPECT_EQ(s.fftLength, l.fftLength);
            // Rows of reversed taps followed by zeros: four shifted rows at levels 3 to 5.
            const bool shifted = level >= dspLevelSsse3;
            // Shifted rows hold up to three leading zeros, then L taps, rounded up to 4. For L = 5
            // this gives rows of 8.
            const int rowLength = shifted ? (L + 6) & ~3 : L4;
            for (int k = 0; k < (shifted ? 4 : 1); ++k)
                for (int i = 0; i < rowLength; ++i) {
                    const int t = i - k;
                    EXPECT_EQ(s.reversedTaps[k * rowLength + i], t >= 0 && t < L ? h[static_cast<size_t>(L - 1 - t)] : 0.0f) << k << " " << i;
                }
            // The delay line, then four spare floats, then the four-wide taps (none in the generic build).
            EXPECT_EQ(s.tapsArea - s.delayLine, (3 * L + 4 + 3) & ~3);
            EXPECT_TRUE(Aligned16(s.delayLine) && Aligned16(s.tapsArea) && Aligned16(s.scratch));
            if (level == dspLevelGeneric) {
                EXPECT_EQ(s.fourWideTaps, nullptr);
            } else {
                EXPECT_EQ(s.fourWideTaps, s.tapsArea + 4);
                // Each tap is repeated four times, in tap order rather than reversed.
                for (int i = 0; i < L; ++i)
                    for (int m = 0; m < 4; ++m) EXPECT_EQ(s.fourWideTaps[4 * i + m], h[static_cast<size_t>(i)]);
            }
            if (l.fftLength < 0) {
                EXPECT_EQ(s.fftSpec, nullptr);
                EXPECT_EQ(s.tapsSpectrum, nullptr);
                EXPECT_EQ(s.fftWorkBytes, 0);
                continue;
            }
            ASSERT_NE(s.fftSpec, nullptr);
            EXPECT_EQ(1 << s.fftSpec->order, l.fftLength);
            EXPECT_EQ(s.fftSpec->scaleInverse, 1);
            EXPECT_EQ(s.fftSpec->scaleForward, 0);
            int bytes = -1;
            ASSERT_EQ(dspRealFftGetBufferSize_Generic(s.fftSpec, &bytes), dspOk);
            EXPECT_EQ(s.fftWorkBytes, bytes);
            // A work buffer exists only when the FFT reports a non-zero size.
            EXPECT_EQ(s.fftWork == nullptr, bytes == 0);
            EXPECT_TRUE(Aligned16(s.tapsSpectrum) && Aligned16(s.fftBlock));
            // The packed spectrum of the zero-padded taps.
            std::vector<float> padded(h);
            padded.resize(static_cast<size_t>(l.fftLength), 0.0f);
            const std::vector<double> expected = Packed(RealSpectrum(padded), padded.size());
            EXPECT_TRUE(CloseToReal(std::vector<float>(s.tapsSpectrum, s.tapsSpectrum + l.fftLength), expected, 1.0));
        }
        // The spectrum of an impulse is 1 in every bin.
        std::vector<float> impulse(64, 0.0f);
        impulse[0] = 1.0f;
        FirState state(impulse, 1, 0, 1, 0);
        // Entries 0 and 1 are both real values; after them even entries are real parts and odd
        // entries imaginary parts.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(state->tapsSpectrum[i], i < 2 || i % 2 == 0 ? 1.0f : 0.0f) << i;
    });
}

TEST(FirState, HistoryIsLoadedNewestFirstAsBitPatterns)
{
    forEachDspLevel([&](DspProcessorLevel) {
        struct Case {
            int L, up, down;
        };
        for (const Case& c : {Case{7, 1, 1}, Case{24, 1, 3}, Case{24, 3, 1}, Case{3, 1, 4}, Case{6, 2, 5}}) {
            const int P = (c.L + c.up - 1) / c.up;
            std::vector<float> delay(static_cast<size_t>(P));
            // Distinct NaN bit patterns show any reordering or any change made by float arithmetic
            // while the history is copied.
            for (int i = 0; i < P; ++i) delay[static_cast<size_t>(i)] = FromBits(0x7FC00001u + static_cast<uint32_t>(i));  // NaN payloads
            FirState state(NamedTaps(c.L), c.up, 0, c.down, 0, delay.data());
            // The history is stored reversed: delayLine[j] holds delay[P-1-j].
            for (int j = 0; j < P; ++j) EXPECT_EQ(BitsOf(state->delayLine[j]), BitsOf(delay[static_cast<size_t>(P - 1 - j)])) << j;

            std::vector<float> other = RandomReal(static_cast<size_t>(P), 4);
            // A single-rate state gets a non-zero index, so the reset to 0 shows.
            state->delayIndex = c.up == 1 && c.down == 1 ? 2 : 0;
            ASSERT_EQ(dspFirSetDelayLine(state.get(), other.data()), dspOk);
            EXPECT_EQ(state->delayIndex, 0);
            for (int j = 0; j < P; ++j) EXPECT_EQ(state->delayLine[j], other[static_cast<size_t>(P - 1 - j)]);
            // A null history clears the line to zero bits.
            ASSERT_EQ(dspFirSetDelayLine(state.get(), nullptr), dspOk);
            for (int j = 0; j < P; ++j) EXPECT_EQ(BitsOf(state->delayLine[j]), 0u);
        }
    });
}

TEST(FirState, SetDelayLineRefusesOtherKinds)
{
    DspFirState record{};
    record.delayLength = 4;
    float line[4] = {1, 2, 3, 4};
    record.delayLine = line;
    EXPECT_EQ(dspFirSetDelayLine(nullptr, nullptr), dspErrNullPointer);
    // No-delay tags, an unknown tag and a zero tag are all refused, and the line is left as it
    // was.
    for (uint32_t tag : {dspFirTagSingleRateNoDelay, dspFirTagMultirateNoDelay, 0x46493032u, 0u}) {
        record.tag = tag;
        EXPECT_EQ(dspFirSetDelayLine(&record, nullptr), dspErrWrongTag);
    }
    EXPECT_EQ(line[0], 1.0f);
}

// The builders with a tag other than their kind's read the history as 16-bit integers: converted to
// floats (single rate) or copied as they are into 16-bit slots (multirate).
TEST(FirState, BuildersReadOtherTagsHistoryAsShortIntegers)
{
    // Six 16-bit words are passed through a float pointer.
    const int16_t words[6] = {-3, 7, 1000, -32768, 32767, 5};
    const float* delay = reinterpret_cast<const float*>(words);
    const std::vector<float> h = NamedTaps(6);
    DspFirState* single = nullptr;
    ASSERT_EQ(dspFirBuildSingleRate_Sse2(&single, h.data(), 6, delay, dspFirTagSingleRateNoDelay), dspOk);
    // The single-rate builder converts each word to a float and stores them newest first.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(single->delayLine[j], static_cast<float>(words[5 - j])) << j;
    EXPECT_EQ(dspFirFree(single), dspOk);

    DspStatus status = -1;
    DspFirState* multi = dspFirBuildMultirateMode23_Generic(h.data(), 6, 2, 0, 5, 0, delay, &status, dspFirTagMultirateNoDelay);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(status, dspOk);
    int16_t slots[3];
    std::memcpy(slots, multi->delayLine, sizeof slots);
    // Factors 2/5 give P = 3, so only the first three words are read, stored newest first as raw
    // 16-bit values.
    EXPECT_EQ(slots[0], words[2]);
    EXPECT_EQ(slots[1], words[1]);
    EXPECT_EQ(slots[2], words[0]);
    EXPECT_EQ(dspFirFree(multi), dspOk);
}

// One block per state (and the builder's temporary for a multirate one); every failing allocation ends
// the create with nothing kept and nothing written.
TEST(FirState, MemoryAndFailures)
{
    struct Case {
        int L, up, down;
        int allocations;  // during the create; -1: as many as the FFT set-up takes
        int kept;
    };
    // 200 taps exceed 63 and bring FFT set-up, whose allocation count is not fixed; two blocks
    // stay after the create.
    const Case cases[] = {{24, 1, 3, 2, 1}, {24, 3, 1, 2, 1}, {3, 2, 5, 2, 1}, {40, 1, 1, 1, 1}, {200, 1, 1, -1, 2}};
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Case& c : cases) {
            SCOPED_TRACE("L " + std::to_string(c.L) + " up " + std::to_string(c.up) + " down " + std::to_string(c.down));
            const std::vector<float> h = RandomReal(static_cast<size_t>(c.L), 1);
            int made = 0;
            {
                AllocatorWatch watch;
                DspFirState* state = nullptr;
                ASSERT_EQ(dspFirMultirateCreate(&state, h.data(), c.L, c.up, 0, c.down, 0, nullptr), dspOk);
                made = watch.allocations;
                if (c.allocations >= 0) {
                    EXPECT_EQ(made, c.allocations);
                }
                // kept counts allocations still live when the create returns.
                EXPECT_EQ(made - watch.releases, c.kept);
                EXPECT_EQ(dspFirFree(state), dspOk);
                EXPECT_EQ(watch.releases, watch.allocations);
            }
            // Each allocation of a successful create is failed in turn; each failure must return
            // the no-memory status, leave the out pointer alone and release everything taken so
            // far.
            for (int fail = 0; fail < made; ++fail) {
                AllocatorWatch watch(fail);
                DspFirState* state = kSentinel;
                EXPECT_EQ(dspFirMultirateCreate(&state, h.data(), c.L, c.up, 0, c.down, 0, nullptr), dspErrNoMemory) << fail;
                EXPECT_EQ(state, kSentinel);
                EXPECT_EQ(watch.releases, watch.allocations) << fail;
            }
        }
        // A state that would not fit in 2 GiB is refused before anything is allocated; an FFT block beyond
        // the real FFT's orders returns its status.
        AllocatorWatch watch;
        const float tap = 1.0f;
        DspFirState* state = kSentinel;
        // Huge factors are refused by size before any allocation.
        EXPECT_EQ(dspFirMultirateCreate(&state, &tap, 1, 1, 0, 1 << 28, 0, nullptr), dspErrNoMemory);
        EXPECT_EQ(dspFirMultirateCreate(&state, &tap, 1, 1 << 27, 0, 1, 0, nullptr), dspErrNoMemory);
        EXPECT_EQ(watch.allocations, 0);
        // (The create gives up before it reads a tap.)
        EXPECT_EQ(dspFirMultirateCreate(&state, &tap, 1 << 26, 1, 0, 1, 0, nullptr), dspErrFftOrder);
        EXPECT_EQ(state, kSentinel);
        EXPECT_EQ(watch.releases, watch.allocations);
    });
}

TEST(FirState, FreeClearsTheTagSoTheRecordIsRefused)
{
    forEachDspLevel([&](DspProcessorLevel) {
        EXPECT_EQ(dspFirFree(nullptr), dspErrNullPointer);
        for (int L : {24, 100}) {
            for (int down : {1, 3}) {
                DeferredRelease deferred;
                DspFirState* state = nullptr;
                const std::vector<float> h = RandomReal(static_cast<size_t>(L), 2);
                ASSERT_EQ(dspFirMultirateCreate(&state, h.data(), L, 1, 0, down, 0, nullptr), dspOk);
                // Free releases two blocks when there is an FFT spec and one otherwise.
                const size_t afterFree = DeferredRelease::released.size() + (state->fftSpec ? 2 : 1);
                ASSERT_EQ(dspFirFree(state), dspOk);
                EXPECT_EQ(DeferredRelease::released.size(), afterFree);
                EXPECT_EQ(state->tag, 0u);
                std::vector<float> x(30, 1.0f), y(30);
                // After a free the cleared tag makes every entry refuse the record, and nothing
                // more is released.
                EXPECT_EQ(dspFirFree(state), dspErrWrongTag);
                EXPECT_EQ(dspFirF32(x.data(), y.data(), 3, state), dspErrWrongTag);
                EXPECT_EQ(dspFirF32InPlace(x.data(), 3, state), dspErrWrongTag);
                EXPECT_EQ(dspFirSetDelayLine(state, nullptr), dspErrWrongTag);
                EXPECT_EQ(DeferredRelease::released.size(), afterFree);
            }
        }
        // Records the library did not allocate: nothing released, the tag cleared all the same.
        for (uint32_t tag : {dspFirTagSingleRateNoDelay, dspFirTagMultirateNoDelay}) {
            // For no-delay records on the stack, free clears the tag without releasing anything.
            DspFirState record{};
            record.tag = tag;
            AllocatorWatch watch;
            EXPECT_EQ(dspFirFree(&record), dspOk);
            EXPECT_EQ(watch.releases, 0);
            EXPECT_EQ(record.tag, 0u);
            EXPECT_EQ(dspFirFree(&record), dspErrWrongTag);
        }
        // An unknown tag is refused and left unchanged.
        DspFirState foreign{};
        foreign.tag = 0x46493032;
        EXPECT_EQ(dspFirFree(&foreign), dspErrWrongTag);
        EXPECT_EQ(foreign.tag, 0x46493032u);
    });
}

TEST(FirState, IntegerTables)
{
    // A zero or negative count returns null.
    EXPECT_EQ(dspAllocI32_Generic(0), nullptr);
    EXPECT_EQ(dspAllocI32_Avx(-4), nullptr);
    int32_t* words = dspAllocI32_Generic(37);
    ASSERT_NE(words, nullptr);
    // The table is 32-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % 32, 0u);
    forEachDspLevel([&](DspProcessorLevel level) {
        const auto set = std::array DSP_LEVEL_BUILDS(dspSetI32)[level];
        std::fill(words, words + 37, 9);
        // The null pointer is checked before the length; a zero length is refused without writing.
        EXPECT_EQ(set(-1, nullptr, 3), dspErrNullPointer);
        EXPECT_EQ(set(-1, words, 0), dspErrLength);
        EXPECT_EQ(words[0], 9);
        // Exactly 36 words are set, so word 36 keeps its 9.
        EXPECT_EQ(set(-1, words, 36), dspOk);
        EXPECT_TRUE(std::all_of(words, words + 36, [](int32_t v) { return v == -1; }));
        EXPECT_EQ(words[36], 9);
    });
    dspFree(words);
}

}  // namespace
