// Multirate filtering against the upsample-filter-decimate definition: the device resampler states, every
// mode, splits of a stream into calls, in place, inputs that end at a page, and the entries' checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "dsp/fir/fir.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fir/fir_test_support.h"

using namespace zeltest;

namespace {

struct Config {
    int L, up, upPhase, down, downPhase, mode;
};

std::string Describe(const Config& c)
{
    return "L " + std::to_string(c.L) + " up " + std::to_string(c.up) + "/" + std::to_string(c.upPhase) + " down " +
           std::to_string(c.down) + "/" + std::to_string(c.downPhase);
}

// Every mode; short rows (fewer than four taps an output); outputs that meet no tap (L < up); the
// boundaries of the mode choice; a last cycle whose window reaches past the input.
const Config kConfigs[] = {
    {24, 1, 0, 3, 0, 1}, {24, 3, 0, 1, 0, 1}, {10, 1, 0, 3, 1, 1}, {10, 2, 1, 7, 3, 1},  {2, 2, 0, 1, 0, 1},
    {2, 4, 1, 1, 0, 1},  {37, 5, 4, 2, 1, 1}, {48, 2, 1, 3, 2, 1}, {16, 6, 5, 1, 0, 1},  {4, 1, 0, 5, 2, 2},
    {3, 1, 0, 4, 1, 2},  {9, 1, 0, 3, 2, 2},  {40, 1, 0, 16, 7, 2}, {1, 1, 0, 2, 1, 2},  {1, 2, 1, 1, 0, 3},
    {1, 2, 0, 1, 0, 3},  {6, 2, 1, 5, 3, 3},  {8, 2, 0, 7, 2, 3},  {9, 2, 1, 7, 6, 3},   {5, 4, 3, 6, 5, 3},
    {13, 3, 2, 11, 4, 3}, {3, 5, 2, 4, 1, 3},
};

// At most this many products of a sum in float: a mode-1 group sums E = W/up of them, zero taps included.
int Terms(const Config& c) { return (c.L + 3 * c.down) / c.up + 2; }

// The device resampler: a 24-tap low-pass at 48 kHz, capture 48 kHz to 16 kHz (count 320 a 20 ms block
// of 960 samples) and playback 16 kHz to 48 kHz (count 960 a block).
struct Device {
    const char* name;
    int up, down, count;
};
const Device kDevices[] = {{"capture", 1, 3, 320}, {"playback", 3, 1, 960}};

TEST(FirMultirate, DeviceStatesAgainstUpsampleFilterDecimate)
{
    const std::vector<float> h = LowPassTaps(24, 7000.0 / 48000.0);
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        const std::vector<float> input = RandomReal(static_cast<size_t>(4 * d.count * d.down), 11);
        const FirExpected expected = UpFirDown(h, d.up, 0, d.down, 0, {}, input, static_cast<size_t>(4 * d.count * d.up));
        std::map<DspProcessorLevel, std::vector<float>> outputs;
        forEachDspLevel([&](DspProcessorLevel level) {
            FirState state(h, d.up, 0, d.down, 0);
            ASSERT_EQ(dspFirSetDelayLine(state.get(), nullptr), dspOk);
            outputs[level] = FilterInCalls(state.get(), input, {d.count});
            EXPECT_TRUE(WithinSumRounding(outputs[level], expected, 33));
        });
        // The multirate kernels and entries are one code in every SSE build.
        ExpectLevelsAgree(outputs, dspLevelSse2, dspLevelAvx);
    }
}

// Any split of a stream gives the outputs of one call: bit for bit in the generic build, whose every sum
// is rounded once; within single-precision rounding in the SSE builds, where a split moves outputs between
// the kernels' float sums and the entries' own.
TEST(FirMultirate, AnySplitOfAStreamGivesTheOutputsOfOneCall)
{
    const std::vector<float> h = LowPassTaps(24, 7000.0 / 48000.0);
    const std::vector<std::vector<int>> splits = {{1, 2, 3, 5, 7}, {13}, {4, 12, 1}, {100, 3}, {1}};
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        const std::vector<float> input = RandomReal(static_cast<size_t>(2 * d.count * d.down), 12);
        const FirExpected expected = UpFirDown(h, d.up, 0, d.down, 0, {}, input, static_cast<size_t>(2 * d.count * d.up));
        forEachDspLevel([&](DspProcessorLevel level) {
            FirState whole(h, d.up, 0, d.down, 0);
            const std::vector<float> one = FilterInCalls(whole.get(), input, {2 * d.count});
            for (const auto& split : splits) {
                FirState state(h, d.up, 0, d.down, 0);
                const std::vector<float> y = FilterInCalls(state.get(), input, split);
                if (level == dspLevelGeneric)
                    EXPECT_TRUE(SameBits(y, one)) << "split starting " << split[0];
                else
                    EXPECT_TRUE(WithinSumRounding(y, expected, 33)) << "split starting " << split[0];
            }
        });
    }
}

// How a call is split: a long run computes G outputs from the staged inputs and the body straight from
// the input with the kernel, and its last one to two cycles in the entry, each sum in double and rounded
// once; a short run gives the kernel its whole cycles. Capture, count 320 (960 inputs > 37): 8 + 308
// outputs by the kernel, 4 by the entry; count 12 (36 inputs): 12 by the kernel. Playback, count 960: 24
// + 2844 by the kernel, 12 by the entry; count 13 (13 inputs, short): 36 by the kernel, 3 by the entry.
TEST(FirMultirate, CallsSplitBetweenTheKernelAndTheEntry)
{
    const std::vector<float> h = LowPassTaps(24, 7000.0 / 48000.0);
    struct Case {
        int up, down, count, byKernel;
    };
    const Case cases[] = {{1, 3, 320, 316}, {1, 3, 12, 12}, {3, 1, 960, 2868}, {3, 1, 13, 36}};
    forEachDspLevel([&](DspProcessorLevel level) {
        if (level == dspLevelGeneric) return;  // whose every sum is rounded once
        for (const Case& c : cases) {
            SCOPED_TRACE("up " + std::to_string(c.up) + " count " + std::to_string(c.count));
            FirState state(h, c.up, 0, c.down, 0);
            const std::vector<float> input = RandomReal(static_cast<size_t>(c.count * c.down), 4);
            std::vector<float> y(static_cast<size_t>(c.count * c.up));
            ASSERT_EQ(dspFirF32(input.data(), y.data(), c.count, state.get()), dspOk);
            // The stream as the tables see it: P history samples (zeros), the input, and zeros past it.
            std::vector<float> buffer(static_cast<size_t>(state->delayLength), 0.0f);
            buffer.insert(buffer.end(), input.begin(), input.end());
            buffer.resize(buffer.size() + 64, 0.0f);
            const int whole = (static_cast<int>(y.size()) + 4 * c.up - 1) / (4 * c.up) * (4 * c.up);
            const std::vector<float> inFloat = ModeOneOutputs(*state.get(), buffer.data(), whole, false);
            const std::vector<float> inDouble = ModeOneOutputs(*state.get(), buffer.data(), whole, true);
            ASSERT_FALSE(SameBits(inFloat, inDouble));  // the two roundings tell the outputs apart
            const size_t split = static_cast<size_t>(c.byKernel);
            EXPECT_TRUE(SameBits(std::vector<float>(y.begin(), y.begin() + split), std::vector<float>(inFloat.begin(), inFloat.begin() + split)));
            EXPECT_TRUE(SameBits(std::vector<float>(y.begin() + split, y.end()), std::vector<float>(inDouble.begin() + split, inDouble.begin() + y.size())));
        }
    });
}

TEST(FirMultirate, EveryModeAgainstUpsampleFilterDecimate)
{
    const std::vector<std::vector<int>> splits = {{60}, {1, 2, 3, 5, 7}, {17, 4}};
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(Describe(c));
        const std::vector<float> h = RandomReal(static_cast<size_t>(c.L), static_cast<uint32_t>(c.L * 7 + c.up));
        const int P = (c.L + c.up - 1) / c.up;
        const std::vector<float> history = RandomReal(static_cast<size_t>(P), 5);
        std::vector<float> delay(history.rbegin(), history.rend());  // newest first
        const std::vector<float> input = RandomReal(static_cast<size_t>(60 * c.down), 6);
        const FirExpected expected = UpFirDown(h, c.up, c.upPhase, c.down, c.downPhase, history, input, static_cast<size_t>(60 * c.up));
        std::map<DspProcessorLevel, std::vector<float>> outputs;
        forEachDspLevel([&](DspProcessorLevel level) {
            for (size_t s = 0; s < splits.size(); ++s) {
                FirState state(h, c.up, c.upPhase, c.down, c.downPhase, delay.data());
                ASSERT_EQ(state->mode, c.mode);
                const std::vector<float> y = FilterInCalls(state.get(), input, splits[s]);
                EXPECT_TRUE(WithinSumRounding(y, expected, Terms(c))) << "split " << s;
                if (s == 0) outputs[level] = y;
            }
        });
        ExpectLevelsAgree(outputs, dspLevelSse2, dspLevelAvx);
    }
}

// Calls of exactly and just above the staged inputs (the short and the long run), on states of down 1.
TEST(FirMultirate, CallsAroundTheStagedInputs)
{
    for (const Config& c : kConfigs) {
        if (c.down != 1) continue;
        SCOPED_TRACE(Describe(c));
        const std::vector<float> h = RandomReal(static_cast<size_t>(c.L), 3);
        forEachDspLevel([&](DspProcessorLevel) {
            FirState probe(h, c.up, c.upPhase, c.down, c.downPhase);
            const int H = probe->stagedInputs;
            for (int count : {H - 1, H, H + 1, H + 4 * c.up}) {
                FirState state(h, c.up, c.upPhase, c.down, c.downPhase);
                const std::vector<float> input = RandomReal(static_cast<size_t>(3 * count), 9);
                const std::vector<float> y = FilterInCalls(state.get(), input, {count});
                EXPECT_TRUE(WithinSumRounding(y, UpFirDown(h, c.up, c.upPhase, 1, c.downPhase, {}, input, y.size()), Terms(c)))
                    << count;
            }
        });
    }
}

// The kernels and the entries' own sums read nothing past the call's input and write nothing past its
// outputs: both arrays end where an inaccessible page begins.
TEST(FirMultirate, ReadsAndWritesStayInsideTheCallsArrays)
{
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(Describe(c));
        const std::vector<float> h = RandomReal(static_cast<size_t>(c.L), 4);
        forEachDspLevel([&](DspProcessorLevel) {
            for (int count : {1, 3, 4, 9, 40, 41, 203}) {
                FirState state(h, c.up, c.upPhase, c.down, c.downPhase);
                const std::vector<float> input = RandomReal(static_cast<size_t>(count * c.down), 8);
                PageEndFloats src(input.size()), dst(static_cast<size_t>(count * c.up));
                src.Load(input);
                ASSERT_EQ(dspFirF32(src.data(), dst.data(), count, state.get()), dspOk);
                const std::vector<float> y(dst.data(), dst.data() + count * c.up);
                EXPECT_TRUE(WithinSumRounding(y, UpFirDown(h, c.up, c.upPhase, c.down, c.downPhase, {}, input, y.size()), Terms(c)))
                    << count;
            }
        });
    }
}

// In place: an upsampling state filters from a copy of the input; others in chunks of 4096 / up blocks
// through the scratch, the outputs packed at the front: the same bits as out-of-place calls of those chunks.
TEST(FirMultirate, InPlace)
{
    const std::vector<float> h = LowPassTaps(24, 0.15);
    forEachDspLevel([&](DspProcessorLevel) {
        {
            SCOPED_TRACE("up 3, down 1");
            const std::vector<float> input = RandomReal(700, 1);
            FirState reference(h, 3, 0, 1, 0), state(h, 3, 0, 1, 0);
            const std::vector<float> expected = FilterInCalls(reference.get(), input, {700});
            std::vector<float> data(3 * 700);
            std::copy(input.begin(), input.end(), data.begin());
            AllocatorWatch watch;
            ASSERT_EQ(dspFirF32InPlace(data.data(), 700, state.get()), dspOk);
            EXPECT_EQ(watch.allocations, 1);
            EXPECT_EQ(watch.releases, 1);
            EXPECT_TRUE(SameBits(data, expected));
        }
        {
            SCOPED_TRACE("up 3, down 1, no memory");
            FirState state(h, 3, 0, 1, 0);
            std::vector<float> data = RandomReal(3 * 50, 2);
            const std::vector<float> before = data;
            const std::vector<float> delay(state->delayLine, state->delayLine + state->delayLength);
            AllocatorWatch watch(0);
            EXPECT_EQ(dspFirF32InPlace(data.data(), 50, state.get()), dspErrNoMemory);
            EXPECT_TRUE(SameBits(data, before));
            EXPECT_TRUE(SameBits(std::vector<float>(state->delayLine, state->delayLine + state->delayLength), delay));
        }
        {
            SCOPED_TRACE("up 1, down 3, count 5000");
            const std::vector<float> input = RandomReal(15000, 3);
            FirState reference(h, 1, 0, 3, 0), state(h, 1, 0, 3, 0);
            const std::vector<float> expected = FilterInCalls(reference.get(), input, {4096, 904});
            std::vector<float> data = input;
            AllocatorWatch watch;
            ASSERT_EQ(dspFirF32InPlace(data.data(), 5000, state.get()), dspOk);
            EXPECT_EQ(watch.allocations, 0);
            EXPECT_TRUE(SameBits(std::vector<float>(data.begin(), data.begin() + 5000), expected));
            EXPECT_TRUE(SameBits(std::vector<float>(data.begin() + 5000, data.end()), std::vector<float>(input.begin() + 5000, input.end())));
        }
        {
            SCOPED_TRACE("up 2, down 3, mode 3");
            const std::vector<float> taps = RandomReal(3, 4);
            const std::vector<float> input = RandomReal(3 * 2100, 5);
            FirState reference(taps, 2, 1, 3, 2), state(taps, 2, 1, 3, 2);
            ASSERT_EQ(state->mode, 3);
            const std::vector<float> expected = FilterInCalls(reference.get(), input, {2048, 52});
            std::vector<float> data = input;
            ASSERT_EQ(dspFirF32InPlace(data.data(), 2100, state.get()), dspOk);
            EXPECT_TRUE(SameBits(std::vector<float>(data.begin(), data.begin() + 4200), expected));
        }
        {
            // A block of more outputs than the scratch holds: filtered from a copy of the input.
            SCOPED_TRACE("up 5000, down 6000");
            const std::vector<float> taps = RandomReal(7, 6);
            const std::vector<float> input = RandomReal(3 * 6000, 7);
            FirState reference(taps, 5000, 17, 6000, 5), state(taps, 5000, 17, 6000, 5);
            const std::vector<float> expected = FilterInCalls(reference.get(), input, {3});
            std::vector<float> data = input;
            ASSERT_EQ(dspFirF32InPlace(data.data(), 3, state.get()), dspOk);
            EXPECT_TRUE(SameBits(std::vector<float>(data.begin(), data.begin() + 15000), expected));
        }
    });
}

TEST(FirMultirate, DelayLineLoadsAndClears)
{
    const std::vector<float> h = LowPassTaps(24, 0.15);
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Device& d : kDevices) {
            SCOPED_TRACE(d.name);
            const std::vector<float> first = RandomReal(static_cast<size_t>(40 * d.down), 1);
            const std::vector<float> second = RandomReal(static_cast<size_t>(40 * d.down), 2);
            FirState fresh(h, d.up, 0, d.down, 0), state(h, d.up, 0, d.down, 0);
            FilterInCalls(state.get(), first, {40});
            ASSERT_EQ(dspFirSetDelayLine(state.get(), nullptr), dspOk);
            EXPECT_TRUE(SameBits(FilterInCalls(state.get(), second, {40}), FilterInCalls(fresh.get(), second, {40})));

            // Loaded values continue the stream as if they, newest first, had preceded the input.
            const int P = state->delayLength;
            const std::vector<float> history(first.end() - P, first.end());
            std::vector<float> delay(history.rbegin(), history.rend());
            ASSERT_EQ(dspFirSetDelayLine(state.get(), delay.data()), dspOk);
            const std::vector<float> y = FilterInCalls(state.get(), second, {40});
            EXPECT_TRUE(WithinSumRounding(y, UpFirDown(h, d.up, 0, d.down, 0, history, second, y.size()), 33));
        }
    });
}

// A short call's last cycle may reach one float past its input, onto a sample an earlier call staged: it
// meets a zero tap there and must not turn an infinity of the past into a NaN now.
TEST(FirMultirate, EarlierCallsLeaveNothingBehindTheInput)
{
    const std::vector<float> h = {0.5f, -0.25f};
    forEachDspLevel([&](DspProcessorLevel) {
        FirState state(h, 2, 0, 1, 0);
        ASSERT_EQ(state->mode, 1);
        std::vector<float> first = RandomReal(12, 1), y(24);
        first[4] = std::numeric_limits<float>::infinity();
        ASSERT_EQ(dspFirF32(first.data(), y.data(), 12, state.get()), dspOk);
        ASSERT_EQ(dspFirSetDelayLine(state.get(), nullptr), dspOk);
        const std::vector<float> second = RandomReal(4, 2);
        std::vector<float> z(8);
        ASSERT_EQ(dspFirF32(second.data(), z.data(), 4, state.get()), dspOk);
        EXPECT_TRUE(WithinSumRounding(z, UpFirDown(h, 2, 0, 1, 0, {}, second, 8), 4));
    });
}

TEST(FirMultirate, ChecksChangeNothing)
{
    const std::vector<float> h = LowPassTaps(24, 0.15);
    forEachDspLevel([&](DspProcessorLevel) {
        FirState state(h, 1, 0, 3, 0);
        std::vector<float> src(300, 1.0f), dst(300, 5.0f);
        const std::vector<float> delay(state->delayLine, state->delayLine + state->delayLength);
        EXPECT_EQ(dspFirF32(nullptr, dst.data(), 0, state.get()), dspErrNullPointer);
        EXPECT_EQ(dspFirF32(src.data(), nullptr, 4, state.get()), dspErrNullPointer);
        EXPECT_EQ(dspFirF32(src.data(), dst.data(), 4, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspFirF32(src.data(), dst.data(), 0, state.get()), dspErrLength);
        EXPECT_EQ(dspFirF32(src.data(), dst.data(), -3, state.get()), dspErrLength);
        EXPECT_EQ(dspFirF32(src.data(), dst.data(), (1 << 30) + 1, state.get()), dspErrLength);  // 3 count outside 32 bits
        EXPECT_EQ(dspFirF32InPlace(nullptr, 4, state.get()), dspErrNullPointer);
        EXPECT_EQ(dspFirF32InPlace(src.data(), 0, state.get()), dspErrLength);
        const int32_t mode = state->mode;
        state->mode = 4;
        EXPECT_EQ(dspFirF32(src.data(), dst.data(), 4, state.get()), dspErrWrongTag);
        EXPECT_EQ(dspFirF32InPlace(src.data(), 4, state.get()), dspErrWrongTag);
        state->mode = mode;
        const uint32_t tag = state->tag;
        state->tag = 0x46493032;
        EXPECT_EQ(dspFirF32(src.data(), dst.data(), 4, state.get()), dspErrWrongTag);
        EXPECT_EQ(dspFirF32InPlace(src.data(), 4, state.get()), dspErrWrongTag);
        state->tag = tag;
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](float v) { return v == 5.0f; }));
        EXPECT_TRUE(std::all_of(src.begin(), src.end(), [](float v) { return v == 1.0f; }));
        EXPECT_TRUE(SameBits(std::vector<float>(state->delayLine, state->delayLine + state->delayLength), delay));
    });
}

}  // namespace
