// IIR filter operations: checks, every state kind against a double-precision reference at every level,
// calls split anywhere, in place against out of place, and the builds that must agree bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/iir/iir.h"
#include "dsp/memory.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/iir/iir_test_util.h"

using namespace zeltest;

namespace {

const int kFilterLengths[] = {1, 2, 3, 4, 5, 8, 17, 40, 320, 1023, 1024, 1025, 2500};

// Runs the filter (out of place, or in place on a copy) and returns what it wrote. Source and output sit
// `offset` bytes past a 64-byte boundary (the direct-form-I kernel's rounding depends on where the output
// lies within 16 bytes).
std::vector<float> Filtered(const IirBuild& b, DspIirState* state, const std::vector<float>& x, bool inPlace, size_t offset = 0)
{
    GuardedBuffer src(4 * x.size(), offset), dst(4 * x.size(), offset);
    src.Load(x.data(), 4 * x.size());
    const DspStatus status = inPlace ? b.filterInPlace(src.as<float>(), static_cast<int>(x.size()), state)
                                     : b.filter(src.as<float>(), dst.as<float>(), static_cast<int>(x.size()), state);
    EXPECT_EQ(status, dspOk);
    EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    return inPlace ? src.Read<float>(x.size()) : dst.Read<float>(x.size());
}

TEST(IirFilter, ChecksInOrderWriteNothing)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        IirStateHolder s(level, StableTaps(2, 1), 2);
        const std::vector<float> delayBefore = s.Delay();
        DspIirState foreign = *s.get();
        foreign.tag = 0x46493031;
        GuardedBuffer src(64, 0), dst(64, 4);
        float* x = src.as<float>();
        float* y = dst.as<float>();
        EXPECT_EQ(b.filter(x, y, 16, nullptr), dspErrNullPointer);
        EXPECT_EQ(b.filter(nullptr, y, 16, s.get()), dspErrNullPointer);
        EXPECT_EQ(b.filter(x, nullptr, 16, s.get()), dspErrNullPointer);
        EXPECT_EQ(b.filter(x, y, 0, s.get()), dspErrLength);
        EXPECT_EQ(b.filter(x, y, -5, s.get()), dspErrLength);
        EXPECT_EQ(b.filter(nullptr, nullptr, 0, &foreign), dspErrNullPointer);
        EXPECT_EQ(b.filter(x, y, 0, &foreign), dspErrLength);
        EXPECT_EQ(b.filter(x, y, 16, &foreign), dspErrWrongTag);
        EXPECT_EQ(b.filterInPlace(y, 16, nullptr), dspErrNullPointer);
        EXPECT_EQ(b.filterInPlace(nullptr, 16, s.get()), dspErrNullPointer);
        EXPECT_EQ(b.filterInPlace(y, 0, s.get()), dspErrLength);
        EXPECT_EQ(b.filterInPlace(y, 16, &foreign), dspErrWrongTag);
        EXPECT_TRUE(src.RegionUntouched() && dst.RegionUntouched());
        EXPECT_TRUE(SameBits(s.Delay(), delayBefore));
    });
}

TEST(IirFilter, DirectFormAgainstDoubleReference)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        for (int order : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 17}) {
            for (int len : kFilterLengths) {
                SCOPED_TRACE(testing::Message() << "order " << order << " len " << len);
                // High orders in direct form lose precision fast as the poles near the unit circle.
                const bool high = order > 9;
                const std::vector<float> taps = StableTaps(order, 100 + order, high ? 0.5 : 0.85, 1.5f);
                const std::vector<float> initial = RandomSignal(order, 200 + order, 0.5f), x = RandomSignal(len, 300 + len);
                IirStateHolder s(level, taps, order, initial.data());
                std::vector<double> d(initial.begin(), initial.end());
                const std::vector<double> expected = DirectReference(s->taps, order, x, d);
                const double scale = std::max(Largest(expected), Largest(d)), tol = high ? 5e-5 : 1e-6;
                AllocatorWatch watch;
                EXPECT_TRUE(Near(Filtered(b, s.get(), x, false), expected, tol, scale));
                EXPECT_EQ(watch.allocations, 0);
                EXPECT_TRUE(Near(s.Delay(), d, tol, scale));
                EXPECT_EQ(s->delay[order], 0.0f);
            }
        }
    });
}

TEST(IirFilter, ConsecutiveCallsFilterOneSignal)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        for (int order : {1, 2, 5, 9}) {
            SCOPED_TRACE(order);
            const std::vector<float> taps = StableTaps(order, 40 + order), x = RandomSignal(3000, 41);
            IirStateHolder s(level, taps, order);
            std::vector<double> d;
            const std::vector<double> expected = DirectReference(s->taps, order, x, d);
            const double scale = std::max(Largest(expected), Largest(d));
            // Pieces of every size class, and a delay line carried to a second state half way.
            IirStateHolder other(level, taps, order);
            std::vector<float> y;
            size_t at = 0;
            bool carried = false;
            for (size_t piece : {1u, 3u, 4u, 5u, 37u, 1024u, 1100u, 2u, 824u}) {
                if (at >= 1500 && !carried) {
                    const std::vector<float> words = s.Delay();
                    ASSERT_EQ(b.setDelayLine(other.get(), words.data()), dspOk);
                    carried = true;
                }
                DspIirState* state = carried ? other.get() : s.get();
                const std::vector<float> part(x.begin() + at, x.begin() + at + piece);
                const std::vector<float> out = Filtered(b, state, part, piece % 2 == 1);
                y.insert(y.end(), out.begin(), out.end());
                at += piece;
            }
            ASSERT_EQ(at, x.size());
            EXPECT_TRUE(Near(y, expected, 1e-6, scale));
        }
    });
}

// Every kind, order and path: the in-place call gives the out-of-place call's outputs and delay line bit
// for bit, whatever the alignment.
TEST(IirFilter, InPlaceEqualsOutOfPlace)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        for (int len : kFilterLengths) {
            for (size_t offset : {0u, 4u, 8u, 12u, 2u}) {
                SCOPED_TRACE(testing::Message() << "len " << len << " offset " << offset);
                const std::vector<float> x = RandomSignal(len, 7 + len);
                for (int order : {1, 2, 3, 6}) {
                    const std::vector<float> taps = StableTaps(order, order);
                    IirStateHolder s1(level, taps, order), s2(level, taps, order);
                    EXPECT_TRUE(SameBits(Filtered(b, s1.get(), x, true, offset), Filtered(b, s2.get(), x, false, offset))) << order;
                    EXPECT_TRUE(SameBits(s1.Delay(), s2.Delay())) << order;
                }
                for (uint32_t tag : {dspIirTagBiquadTdf2, dspIirTagBiquadDf1}) {
                    const std::vector<float> coeffs = StableSections(3, 5);
                    DspIirState* s1 = MakeCascadeState(level, tag, coeffs);
                    DspIirState* s2 = MakeCascadeState(level, tag, coeffs);
                    EXPECT_TRUE(SameBits(Filtered(b, s1, x, true, offset), Filtered(b, s2, x, false, offset))) << std::hex << tag;
                    EXPECT_TRUE(SameBits(std::vector<float>(s1->delay, s1->delay + s1->order), std::vector<float>(s2->delay, s2->delay + s2->order)));
                    b.free(s1);
                    b.free(s2);
                }
            }
        }
    });
}

TEST(IirFilter, CascadesAgainstDoubleReference)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        for (int sections : {1, 2, 3, 5}) {
            for (int len : {1, 2, 3, 4, 5, 9, 12, 13, 21, 100, 1030, 2100}) {
                SCOPED_TRACE(testing::Message() << sections << " sections, len " << len);
                const std::vector<float> coeffs = StableSections(sections, 60 + sections), x = RandomSignal(len, len);
                // Transposed direct form II from set delay words (two a section), out of place; direct
                // form I from set histories (four a section), in place.
                struct Kind {
                    uint32_t tag;
                    size_t words;
                    bool inPlace;
                    std::vector<double> (*reference)(const std::vector<float>&, const std::vector<float>&, std::vector<double>&);
                };
                for (const Kind& kind : {Kind{dspIirTagBiquadTdf2, 2, false, CascadeReference}, Kind{dspIirTagBiquadDf1, 4, true, CascadeDf1Reference}}) {
                    const std::vector<float> words = RandomSignal(kind.words * sections, 8, 0.3f);
                    DspIirState* state = MakeCascadeState(level, kind.tag, coeffs, words);
                    std::vector<double> d(words.begin(), words.end());
                    const std::vector<double> expected = kind.reference(coeffs, x, d);
                    EXPECT_TRUE(Near(Filtered(b, state, x, kind.inPlace, 4), expected, 1e-5)) << std::hex << kind.tag;
                    std::vector<float> after(words.size());
                    EXPECT_EQ(b.getDelayLine(state, after.data()), dspOk);
                    EXPECT_TRUE(Near(after, d, 1e-5));
                    EXPECT_EQ(b.free(state), dspOk);
                }
            }
        }
    });
}

// After a call of two samples the second delay word of each section is b2 x1 - a2 y1 of that section.
TEST(IirFilter, TransposedCascadeOfTwoSamples)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        const std::vector<float> coeffs = StableSections(2, 3), x = {0.75f, -0.5f};
        DspIirState* s = MakeCascadeState(level, dspIirTagBiquadTdf2, coeffs);
        std::vector<float> y(2);
        // Section 0's outputs are section 1's inputs: run section 0 alone on a state of its own.
        DspIirState* first = MakeCascadeState(level, dspIirTagBiquadTdf2, std::vector<float>(coeffs.begin(), coeffs.begin() + 5));
        std::vector<float> mid(2);
        ASSERT_EQ(b.filter(x.data(), mid.data(), 2, first), dspOk);
        ASSERT_EQ(b.filter(x.data(), y.data(), 2, s), dspOk);
        const std::vector<float> inputs[2] = {x, mid}, outputs[2] = {mid, y};
        for (int k = 0; k < 2; ++k) {
            const float* c = &coeffs[5 * k];
            const float expected = c[2] * inputs[k][1] - c[4] * outputs[k][1];
            if (IirFamily(level) == 2)
                EXPECT_EQ(BitsOf(s->delay[2 * k + 1]), BitsOf(expected)) << k;
            else
                EXPECT_NEAR(s->delay[2 * k + 1], expected, 1e-6) << k;
        }
        b.free(first);
        b.free(s);
    });
}

// Within a family the builds run one code; all five SSE builds agree for orders 1 and 2 and for the
// direct-form-I cascade.
TEST(IirFilter, SseBuildsAgreeBitForBit)
{
    const std::vector<DspProcessorLevel> levels = SseLevels();
    if (levels.empty()) GTEST_SKIP() << "no SSE level";
    for (int len : kFilterLengths) {
        const std::vector<float> x = RandomSignal(len, 90 + len);
        for (int order : {1, 2, 3, 4, 5, 7, 9}) {
            std::vector<std::vector<float>> outputs, delays;
            for (DspProcessorLevel level : levels) {
                ScopedDspLevel scoped(level);
                IirStateHolder s(level, StableTaps(order, 2 * order), order);
                outputs.push_back(Filtered(IirAt(level), s.get(), x, false, 4));
                delays.push_back(s.Delay());
            }
            for (size_t i = 1; i < levels.size(); ++i) {
                if (order > 2 && IirFamily(levels[i]) != IirFamily(levels[0])) continue;
                EXPECT_TRUE(SameBits(outputs[i], outputs[0])) << "order " << order << " len " << len << " " << DspLevelName(levels[i]);
                EXPECT_TRUE(SameBits(delays[i], delays[0])) << "order " << order << " len " << len;
            }
        }
        for (uint32_t tag : {dspIirTagBiquadDf1, dspIirTagBiquadTdf2}) {
            std::vector<std::vector<float>> outputs;
            for (DspProcessorLevel level : levels) {
                DspIirState* s = MakeCascadeState(level, tag, StableSections(3, 4));
                outputs.push_back(Filtered(IirAt(level), s, x, false, 8));
                IirAt(level).free(s);
            }
            for (size_t i = 1; i < levels.size(); ++i) {
                if (tag == dspIirTagBiquadTdf2 && IirFamily(levels[i]) != IirFamily(levels[0])) continue;
                EXPECT_TRUE(SameBits(outputs[i], outputs[0])) << std::hex << tag << " len " << std::dec << len;
            }
        }
    }
}

// The limiter's smoother: a first-order state (two equal numerator taps, denominator 1 and minus a pole),
// filtered in place block after block on the squared signal, its delay line read before and after each
// block and cleaned of non-finite words. Every SSE build gives the bits of the block path as the
// kernels' formulas state them, and every build follows the double-precision filter.
TEST(IirFilter, LimiterFirstOrderRoad)
{
    const float pole = 0.9921875f, gain = (1.0f - pole) * 0.5f;
    const std::vector<float> taps = {gain, gain, 1.0f, -pole};
    std::vector<float> signal = RandomSignal(320 * 6, 77, 2.0f);
    for (float& v : signal) v *= v;
    forEachDspLevel([&](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        IirStateHolder s(level, taps, 1);
        ASSERT_EQ(b.setDelayLine(s.get(), nullptr), dspOk);
        std::vector<double> d = {0.0};
        for (size_t block = 0; block < 6; ++block) {
            std::vector<float> data(signal.begin() + 320 * block, signal.begin() + 320 * (block + 1));
            const std::vector<float> x = data;
            float saved = 0.0f, word = 0.0f;
            ASSERT_EQ(b.getDelayLine(s.get(), &saved), dspOk);
            ASSERT_EQ(b.filterInPlace(data.data(), 320, s.get()), dspOk);
            ASSERT_EQ(b.getDelayLine(s.get(), &word), dspOk);
            if (!std::isfinite(word)) word = 0.0f;
            ASSERT_EQ(b.setDelayLine(s.get(), &word), dspOk);
            EXPECT_EQ(s->delay[1], 0.0f);
            EXPECT_TRUE(Near(data, DirectReference(s->taps, 1, x, d), 1e-5)) << block;
            if (!IsSse(level)) continue;
            // The block path: sample 0 by the step, 1 .. 316 by groups of four, 317 .. 319 one at a time.
            const float b0 = s->taps[0], b1 = s->taps[1], c = -s->taps[2];
            const float* t = s->recursion4;
            std::vector<float> v(319), y(320);
            for (size_t k = 0; k < 319; ++k) v[k] = b1 * x[k] + b0 * x[k + 1];
            y[0] = b0 * x[0] + saved;
            for (size_t n = 1; n + 4 <= 320; n += 4) {
                const float* vn = &v[n - 1];
                for (size_t lane = 0; lane < 4; ++lane) {
                    const float D = t[4 + lane], row2 = t[8 + lane], row3 = t[12 + lane];
                    const float Y1 = y[n - 1] * t[lane], P0 = vn[0] * D, P1 = vn[1] * row2, P2 = vn[2] * row3;
                    const float V = IirFamily(level) == 2 || lane == 3 ? vn[lane] : 0.0f;
                    y[n + lane] = (Y1 + P0) + ((P1 + P2) + V);
                }
            }
            for (size_t n = 317; n < 320; ++n) y[n] = c * y[n - 1] + v[n - 1];
            EXPECT_TRUE(SameBits(data, y)) << block;
            float expectedWord = b1 * x[319];
            expectedWord = expectedWord - s->taps[2] * y[319];
            EXPECT_EQ(BitsOf(word), BitsOf(expectedWord));
        }
    });
}

// Order 1: blocks of one to four samples run the step, five and more the block path; both leave the
// same delay word to rounding, and the extra word stays 0. 1025 samples are a block of 1024 and one of 1.
TEST(IirFilter, OrderOnePathsAndBlockSplit)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        const std::vector<float> taps = {0.3f, -0.2f, 1.0f, -0.6f};
        for (int len = 1; len <= 8; ++len) {
            const std::vector<float> x = RandomSignal(len, 5);
            IirStateHolder s(level, taps, 1);
            std::vector<double> d;
            const std::vector<double> expected = DirectReference(s->taps, 1, x, d);
            EXPECT_TRUE(Near(Filtered(b, s.get(), x, true), expected, 1e-6)) << len;
            EXPECT_NEAR(s.Delay()[0], d[0], 1e-6) << len;
            EXPECT_EQ(s->delay[1], 0.0f);
        }
        const std::vector<float> x = RandomSignal(1025, 6);
        IirStateHolder whole(level, taps, 1), parts(level, taps, 1);
        const std::vector<float> y = Filtered(b, whole.get(), x, false);
        std::vector<float> split = Filtered(b, parts.get(), std::vector<float>(x.begin(), x.begin() + 1024), false);
        const std::vector<float> last = Filtered(b, parts.get(), std::vector<float>(x.begin() + 1024, x.end()), false);
        split.insert(split.end(), last.begin(), last.end());
        if (IsSse(level)) {
            EXPECT_TRUE(SameBits(y, split));
            EXPECT_TRUE(SameBits(whole.Delay(), parts.Delay()));
        } else {
            std::vector<double> d;
            EXPECT_TRUE(Near(y, DirectReference(whole->taps, 1, x, d), 1e-6));
        }
    });
}

}  // namespace
