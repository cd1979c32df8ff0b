// The direct-form and biquad kernels called on their own: against double-precision sums and recursions,
// the formulas that must hold bit for bit, the head steps of the direct-form-I section, and what each
// kernel leaves alone.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/iir/iir_tables.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/iir/iir_test_util.h"

using namespace zeltest;

namespace {

// Four-wide taps of b0..bN.
std::vector<float> FourWide(const std::vector<float>& b)
{
    std::vector<float> t(4 * b.size());
    dspIirFourWide(b.data(), static_cast<int>(b.size()), t.data());
    return t;
}

// dst[k] = sum of b_j src[k+N-j], in double.
std::vector<double> NumeratorReference(const std::vector<float>& b, const float* src, size_t count)
{
    const size_t n = b.size() - 1;
    std::vector<double> out(count, 0.0);
    for (size_t k = 0; k < count; ++k)
        for (size_t j = 0; j <= n; ++j) out[k] += double(b[j]) * src[k + n - j];
    return out;
}

TEST(IirKernels, NumeratorBlock)
{
    const std::vector<DspProcessorLevel> levels = SseLevels();
    for (int order = 0; order <= 9; ++order) {
        const std::vector<float> b = RandomSignal(order + 1, 10 + order);
        const std::vector<float> taps4 = FourWide(b);
        for (int count : {1, 3, 4, 7, 16, 17, 35}) {
            const size_t n = static_cast<size_t>(order), c = static_cast<size_t>(count);
            const std::vector<float> x = RandomSignal(c + n, 20 + count);
            std::vector<std::vector<float>> byFamily[3];
            for (DspProcessorLevel level : levels) {
                for (size_t offset : {0u, 4u, 8u, 12u, 1u, 6u}) {
                    SCOPED_TRACE(testing::Message() << DspLevelName(level) << " order " << order << " count " << count << " offset " << offset);
                    GuardedBuffer src(4 * (c + n), offset), dst(4 * c, 0);
                    src.Load(x.data(), 4 * (c + n));
                    IirAt(level).numeratorBlock(src.as<float>(), dst.as<float>(), count, taps4.data(), order);
                    EXPECT_TRUE(dst.GuardsIntact());
                    const std::vector<float> out = dst.Read<float>(c);
                    EXPECT_TRUE(Near(out, NumeratorReference(b, x.data(), c), 1e-6 * (order + 1)));
                    if (order <= 2) {
                        // The formulas of orders 0, 1, 2 hold exactly, whatever the build and alignment.
                        const std::vector<float> exact = Map(c, [&](size_t k) {
                            const float* s = &x[k];
                            return order == 0 ? b[0] * s[0] : order == 1 ? b[1] * s[0] + b[0] * s[1] : (b[2] * s[0] + b[1] * s[1]) + b[0] * s[2];
                        });
                        EXPECT_TRUE(SameBits(out, exact));
                    }
                    if (offset % 4 == 0) byFamily[IirFamily(level)].push_back(out);
                }
            }
            // One code per family: the same bits for every build and aligned position within a family.
            for (const auto& outs : byFamily)
                for (const auto& out : outs) EXPECT_TRUE(SameBits(out, outs.front())) << "order " << order << " count " << count;
        }
    }
}

// y[N+k] = v[k] - a1 y[N+k-1] - ... in double from the same previous outputs.
std::vector<double> RecursionReference(const float* a, int order, const std::vector<float>& v, const std::vector<float>& previous)
{
    std::vector<double> y(previous.begin(), previous.end());
    for (float vk : v) {
        double s = vk;
        for (int i = 1; i <= order; ++i) s -= double(a[i - 1]) * y[y.size() - i];
        y.push_back(s);
    }
    return std::vector<double>(y.begin() + order, y.end());
}

TEST(IirKernels, RecursionBlock)
{
    for (DspProcessorLevel level : SseLevels()) {
        const float diagonal = IirFamily(level) == 2 ? 0.0f : 1.0f;
        for (int order = 1; order <= 10; ++order) {
            const std::vector<float> taps = StableTaps(order, 50 + order, 0.5);
            const std::vector<float> a(taps.begin() + order + 2, taps.end());  // a1..aN with a0 = 1
            std::vector<float> table(4 * (order + 3));
            dspIirRecursionTable(a.data(), order, diagonal, table.data());
            for (int count : {0, 1, 2, 3, 4, 5, 8, 11, 13, 64}) {
                SCOPED_TRACE(testing::Message() << DspLevelName(level) << " order " << order << " count " << count);
                const size_t n = static_cast<size_t>(order), c = static_cast<size_t>(count);
                const std::vector<float> v = RandomSignal(c, 60 + count), previous = RandomSignal(n, 70);
                GuardedBuffer y(4 * (n + c), 4);
                y.Load(previous.data(), 4 * n);
                IirAt(level).recursionBlock(v.data(), y.as<float>(), count, table.data(), order);
                EXPECT_TRUE(y.GuardsIntact());
                const std::vector<float> all = y.Read<float>(n + c);
                EXPECT_TRUE(SameBits(std::vector<float>(all.begin(), all.begin() + order), previous));
                const std::vector<double> expected = RecursionReference(a.data(), order, v, previous);
                // Relative to the terms summed: the outputs times the weights of the past ones.
                double weights = 1.0;
                for (float ai : a) weights += std::fabs(ai);
                EXPECT_TRUE(Near(std::vector<float>(all.begin() + order, all.end()), expected, 4e-6, weights * Largest(expected)));
                // The biquad recursion is the order-2 case of this one.
                if (order == 2) {
                    GuardedBuffer y2(4 * (n + c), 4);
                    y2.Load(previous.data(), 4 * n);
                    IirAt(level).biquadRecursionBlock(v.data(), y2.as<float>(), count, table.data());
                    EXPECT_TRUE(SameBits(y2.Read<float>(n + c), all));
                }
            }
        }
    }
}

// A state record of order 0 or more that the test owns (no create makes order 0).
struct OwnedDirectState {
    std::vector<float> taps, delay;
    DspIirState state{};
    OwnedDirectState(std::vector<float> normalised, int order) : taps(std::move(normalised)), delay(order + 1, 0.0f)
    {
        state.tag = dspIirTagDirect;
        state.taps = taps.data();
        state.delay = delay.data();
        state.order = order;
    }
};

TEST(IirKernels, DirectStep)
{
    const std::vector<DspProcessorLevel> levels = SseLevels();
    // Order 0: b0 x, the delay line untouched.
    for (DspProcessorLevel level : levels) {
        OwnedDirectState s({1.75f}, 0);
        s.delay[0] = 3.0f;
        float y = 0.0f;
        IirAt(level).directStep(-0.625f, &y, &s.state);
        EXPECT_EQ(y, 1.75f * -0.625f);
        EXPECT_EQ(s.delay[0], 3.0f);
    }
    // Every order: the transposed-direct-form-II step, the same bits in every SSE build, d(N) left at 0.
    for (int order : {1, 2, 3, 4, 5, 8, 9, 11}) {
        const std::vector<float> taps = StableTaps(order, 80 + order);
        std::vector<float> normalised(taps.begin(), taps.begin() + order + 1);
        normalised.insert(normalised.end(), taps.begin() + order + 2, taps.end());
        const std::vector<float> x = RandomSignal(40, 81);
        std::vector<float> first;
        for (DspProcessorLevel level : levels) {
            OwnedDirectState s(normalised, order);
            std::vector<float> y(x.size());
            for (size_t i = 0; i < x.size(); ++i) IirAt(level).directStep(x[i], &y[i], &s.state);
            std::vector<double> d;
            EXPECT_TRUE(Near(y, DirectReference(normalised.data(), order, x, d), 1e-6));
            EXPECT_EQ(s.delay[order], 0.0f);
            if (first.empty()) first = y;
            EXPECT_TRUE(SameBits(y, first)) << DspLevelName(level) << " order " << order;
        }
    }
}

std::vector<float> Df1Table(const std::vector<float>& c)
{
    std::vector<float> t(dspIirDf1TableFloats);
    dspIirDf1Table(c.data(), t.data());
    return t;
}

// One direct-form-I section of count samples with its output at `offset` bytes; returns the outputs,
// and the history through `history`.
std::vector<float> Df1(DspProcessorLevel level, const std::vector<float>& table, const std::vector<float>& x, size_t offset,
                       std::vector<float>& history, bool inPlace = false)
{
    GuardedBuffer src(4 * x.size(), offset), dst(4 * x.size(), offset);
    src.Load(x.data(), 4 * x.size());
    float* out = inPlace ? src.as<float>() : dst.as<float>();
    IirAt(level).biquadDf1(src.as<float>(), out, static_cast<int>(x.size()), table.data(), history.data());
    EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    return inPlace ? src.Read<float>(x.size()) : dst.Read<float>(x.size());
}

TEST(IirKernels, BiquadDf1)
{
    const std::vector<float> coeffs = StableSections(1, 90), start = {0.25f, -0.5f, 0.125f, 0.75f};
    const std::vector<float> x = RandomSignal(37, 91);
    std::vector<double> h(start.begin(), start.end());
    const std::vector<double> expected = CascadeDf1Reference(coeffs, x, h);
    forEachDspLevel([&](DspProcessorLevel level) {
        // The generic build reads the five coefficients, the SSE builds the block table.
        const std::vector<float> table = IsSse(level) ? Df1Table(coeffs) : coeffs;
        for (size_t offset : {0u, 4u, 8u, 12u, 2u}) {
            SCOPED_TRACE(offset);
            std::vector<float> history = start, again = start;
            const std::vector<float> y = Df1(level, table, x, offset, history);
            EXPECT_TRUE(Near(y, expected, 1e-6));
            EXPECT_TRUE(Near(history, h, 1e-6));
            EXPECT_TRUE(SameBits(Df1(level, table, x, offset, again, true), y));
            EXPECT_TRUE(SameBits(again, history));
            if (!IsSse(level) || offset % 4) continue;
            // The single steps that bring the output to a 16-byte boundary are the steps of a block too
            // short for a four-output step.
            const size_t head = (16 - offset) % 16 / 4;
            if (head > 0) {
                std::vector<float> shortHistory = start;
                const std::vector<float> singles = Df1(level, table, std::vector<float>(x.begin(), x.begin() + head), 0, shortHistory);
                EXPECT_TRUE(SameBits(std::vector<float>(y.begin(), y.begin() + head), singles));
            }
        }
        if (IsSse(level)) {
            // Lane 0 of a four-output step is the single step on the same history.
            std::vector<float> h4 = start, h1 = start;
            const std::vector<float> four = Df1(level, table, std::vector<float>(x.begin(), x.begin() + 4), 0, h4);
            const std::vector<float> one = Df1(level, table, std::vector<float>(x.begin(), x.begin() + 1), 0, h1);
            EXPECT_EQ(BitsOf(four[0]), BitsOf(one[0]));
        } else {
            // No samples: the history stays as it was.
            std::vector<float> history = start;
            IirAt(level).biquadDf1(x.data(), nullptr, 0, table.data(), history.data());
            EXPECT_TRUE(SameBits(history, start));
        }
    });
    // One code in all five SSE builds.
    std::vector<float> first;
    for (DspProcessorLevel level : SseLevels()) {
        std::vector<float> history = start;
        const std::vector<float> y = Df1(level, Df1Table(coeffs), x, 8, history);
        if (first.empty()) first = y;
        EXPECT_TRUE(SameBits(y, first)) << DspLevelName(level);
    }
}

TEST(IirKernels, CascadeOfOneSectionIsOneSection)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const std::vector<float> coeffs = StableSections(1, 95), x = RandomSignal(50, 96), start = {0.1f, 0.2f, -0.3f, 0.4f};
        DspIirState* s = MakeCascadeState(level, dspIirTagBiquadDf1, coeffs, start);
        std::vector<float> y(50), history = start;
        EXPECT_EQ(IirAt(level).cascadeDf1(x.data(), y.data(), 50, s), dspOk);
        const std::vector<float> table = IsSse(level) ? Df1Table(coeffs) : coeffs;
        std::vector<float> one(50);
        IirAt(level).biquadDf1(x.data(), one.data(), 50, table.data(), history.data());
        EXPECT_TRUE(SameBits(y, one));
        EXPECT_TRUE(SameBits(std::vector<float>(s->delay, s->delay + 4), history));
        IirAt(level).free(s);
    });
}

TEST(IirKernels, BiquadNumeratorBlockAndCascadeStep)
{
    const std::vector<float> coeffs = StableSections(3, 97);
    std::vector<float> groups(12);
    dspIirBiquadNumeratorGroups(coeffs.data(), groups.data());
    const std::vector<float> x = RandomSignal(40, 98);
    for (DspProcessorLevel level : SseLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (size_t offset : {0u, 4u, 8u, 12u, 3u}) {
            for (int count : {1, 2, 5, 8, 13, 38}) {
                GuardedBuffer src(4 * (count + 2), offset), dst(4 * count, (offset + 4) % 16);
                src.Load(x.data(), 4 * (count + 2));
                IirAt(level).biquadNumeratorBlock(src.as<float>(), dst.as<float>(), count, groups.data());
                EXPECT_TRUE(dst.GuardsIntact());
                const float b0 = coeffs[0], b1 = coeffs[1], b2 = coeffs[2];
                EXPECT_TRUE(SameBits(dst.Read<float>(count), Map(count, [&](size_t k) { return (b2 * x[k] + b1 * x[k + 1]) + b0 * x[k + 2]; })));
            }
        }
        // The one-sample step through every section of an "II02" state, from its expanded taps.
        DspIirState* s = MakeCascadeState(dspLevelSse2, dspIirTagBiquadTdf2, coeffs);
        std::vector<float> y(x.size());
        for (size_t i = 0; i < x.size(); ++i) IirAt(level).biquadCascadeStep(x[i], &y[i], s);
        std::vector<double> d;
        EXPECT_TRUE(Near(y, CascadeReference(coeffs, x, d), 1e-6));
        dspIirFree_Sse2(s);
    }
}

}  // namespace
