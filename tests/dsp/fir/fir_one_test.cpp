// The single-sample FIR step against a model of its summation (sequential below 12 taps; from 12, pair
// sums into four partial sums rotated by the window's position), the tag check, and the complex FIR tap
// loop against a complex double FIR and the summation rule of each output.

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/fir/fir_complex.h"
#include "dsp/fir/fir_kernels.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fir/fir_test_support.h"

using namespace zeltest;

namespace {

using OneStep = void (*)(DspFirState*, float, float*);
// Indexed by processor level. Every test here returns early on the generic level, so only the
// SSE-level entries are exercised.
const OneStep kOne[] = DSP_SSE_LEVEL_BUILDS(dspFirOneF32);

// y over the window w and reversed taps t as the step sums it; rotate: the window starts 4 bytes past a
// 16-byte boundary.
float ModelStep(const float* w, const float* t, int L, bool rotate)
{
    // Below 12 taps the model is one running sum in tap order. A bit-exact match holds only if the
    // step adds its products in exactly this order.
    if (L < 12) {
        float y = 0.0f;
        for (int i = 0; i < L; ++i) y = y + w[i] * t[i];
        return y;
    }
    // From 12 taps there are four lanes. Each block of 8 taps adds the pair sum w[b+j]t[b+j] +
    // w[b+4+j]t[b+4+j] into lane j, or into lane (j+1)%4 when rotated. For example, L = 19 runs
    // blocks at b = 0 and 8. Since 19 % 8 = 3 the four-tap step is skipped, taps 16 and 17 go to
    // lanes 0 and 1, and tap 18 goes to lane 0.
    float s[4] = {0, 0, 0, 0};
    int b = 0;
    for (; b + 8 <= L; b += 8)
        for (int j = 0; j < 4; ++j) s[(j + (rotate ? 1 : 0)) % 4] = s[(j + (rotate ? 1 : 0)) % 4] + (w[b + j] * t[b + j] + w[b + 4 + j] * t[b + 4 + j]);
    // Leftover taps are never rotated. Four of them go to lanes 0 to 3; with L = 12 this adds taps
    // 8 to 11 after one block.
    if (L % 8 >= 4) {
        for (int j = 0; j < 4; ++j) s[j] = s[j] + w[b + j] * t[b + j];
        b += 4;
    }
    // Bit 1 of L decides whether a pair of taps remains; bit 0 decides whether a single tap does.
    if (L & 2) {
        for (int j = 0; j < 2; ++j) s[j] = s[j] + w[b + j] * t[b + j];
        b += 2;
    }
    if (L & 1) s[0] = s[0] + w[b] * t[b];
    // The lanes are combined in this fixed tree, so the rounding matches the step's own final
    // reduction.
    return (s[0] + s[2]) + (s[1] + s[3]);
}

TEST(FirOneStep, FollowsItsSummationAtEveryWindowPosition)
{
    // The lengths sit on both sides of the 12-tap switch and cover each remainder path: 12 = 8 +
    // 4, 13 adds one tap, 19 = 16 + 2 + 1, 29 = 24 + 4 + 1.
    for (int L : {1, 2, 11, 12, 13, 16, 19, 29}) {
        SCOPED_TRACE("L " + std::to_string(L));
        const std::vector<float> h = RandomReal(static_cast<size_t>(L), 21);
        // 3L + 5 samples wrap the delay index past zero three times, so the window meets every
        // position in the line.
        const std::vector<float> x = RandomReal(static_cast<size_t>(3 * L + 5), 22);
        forEachDspLevel([&](DspProcessorLevel level) {
            if (level == dspLevelGeneric) return;
            FirState state(h, 1, 0, 1, 0);
            std::vector<float> window(static_cast<size_t>(L), 0.0f);  // the last L inputs, oldest first
            bool rotated = false;
            for (size_t i = 0; i < x.size(); ++i) {
                float y = 0;
                kOne[level](state.get(), x[i], &y);
                window.erase(window.begin());
                window.push_back(x[i]);
                const int d = state->delayIndex;
                // After step i the index is (i + 1) mod L. For L = 2, step 0 leaves it at 1.
                ASSERT_EQ(d, static_cast<int>((i + 1) % static_cast<size_t>(L)));
                const float* w = state->delayLine + d;
                // The L floats from delayLine + index must equal the last L inputs, oldest first.
                // The line therefore keeps a contiguous copy of the window starting at the index.
                ASSERT_EQ(std::memcmp(w, window.data(), 4 * window.size()), 0) << "window after step " << i;
                // The model's lane rotation is chosen from the window's real address, not from the
                // index.
                const bool rotate = (reinterpret_cast<uintptr_t>(w) & 15) == 4;
                rotated |= rotate;
                ASSERT_EQ(BitsOf(y), BitsOf(ModelStep(window.data(), state->reversedTaps, L, rotate))) << "step " << i;
                // With one tap there is a single product and no addition, so the result must equal
                // x * h exactly.
                if (L == 1) {
                    ASSERT_EQ(y, x[i] * h[0]);
                }
            }
            // From 12 taps, some step must have met the rotated alignment; otherwise the rotated
            // branch of the model was never checked.
            if (L >= 12) {
                EXPECT_TRUE(rotated);
            }
        });
    }
}

// A state that is not single-rate is refused: its delay line, its index and out stay as they were.
TEST(FirOneStep, RefusesOtherKinds)
{
    const std::vector<float> h = RandomReal(8, 3);
    forEachDspLevel([&](DspProcessorLevel level) {
        if (level == dspLevelGeneric) return;
        // Factors 2 and 3 make a multirate state, so its tag differs from the single-rate tag.
        FirState state(h, 2, 0, 3, 1);
        ASSERT_NE(state->tag, dspFirTagSingleRate);
        const std::vector<float> before(state->delayLine, state->delayLine + 16);
        const int index = state->delayIndex;
        // out is preloaded so that any write by a refused call shows.
        float out = 7.0f;
        kOne[level](state.get(), 1.0f, &out);
        EXPECT_EQ(out, 7.0f);
        EXPECT_EQ(state->delayIndex, index);
        EXPECT_TRUE(SameBits(std::vector<float>(state->delayLine, state->delayLine + 16), before));
        // A null state is also refused without touching out.
        kOne[level](nullptr, 1.0f, &out);
        EXPECT_EQ(out, 7.0f);
    });
}

// ---- Complex FIR tap loop ----

using DirectC32 = void (*)(const float*, const DspComplex32*, DspComplex32*, int, int);
const DirectC32 kDirectC32[] = DSP_SSE_LEVEL_BUILDS(dspFirDirectC32);

// Tap records: Re h four times, then -Im h, Im h, -Im h, Im h; 16-byte aligned.
struct Records {
    // Four floats beyond the 8 per tap leave room to step data forward to a 16-byte boundary.
    std::vector<float> storage;
    float* data;
    explicit Records(const std::vector<std::complex<float>>& h) : storage(8 * h.size() + 4)
    {
        data = storage.data();
        while (reinterpret_cast<uintptr_t>(data) & 15) ++data;
        for (size_t m = 0; m < h.size(); ++m) {
            // One 8-float record per tap, in tap order.
            const float rec[8] = {h[m].real(), h[m].real(), h[m].real(), h[m].real(), -h[m].imag(), h[m].imag(), -h[m].imag(), h[m].imag()};
            std::memcpy(data + 8 * m, rec, sizeof rec);
        }
    }
};

// A plain pair whose + adds the real and imaginary parts separately, so the model fixes every
// addition order itself.
struct Cf {
    float re, im;
};
Cf operator+(Cf a, Cf b) { return {a.re + b.re, a.im + b.im}; }

// Output n by the rule named: 'H' head, 'S' sequential, 'B' the block formula of L (pairs from 5 up).
Cf ModelOutput(const std::vector<std::complex<float>>& h, const std::vector<std::complex<float>>& x, size_t n, char rule)
{
    const int L = static_cast<int>(h.size());
    // P(k) scales input x[n + k] by the real part of tap L-1-k; the taps are reversed so that k
    // walks the inputs oldest first.
    const auto P = [&](int k) {
        const std::complex<float> u = x[n + static_cast<size_t>(k)];
        const float p = h[static_cast<size_t>(L - 1 - k)].real();
        return Cf{u.real() * p, u.imag() * p};
    };
    // Q(k) with q = -Im h gives (-Im u Im h, Re u Im h). So P(k) + Q(k) is the complex product
    // h[L-1-k]·x[n+k].
    const auto Q = [&](int k) {
        const std::complex<float> u = x[n + static_cast<size_t>(k)];
        const float q = -h[static_cast<size_t>(L - 1 - k)].imag();
        return Cf{u.imag() * q, -(u.real() * q)};
    };
    Cf acc{0, 0};
    if (rule == 'H') {
        // 'H' adds each tap's P + Q to the sum in tap order.
        for (int k = 0; k < L; ++k) acc = acc + (P(k) + Q(k));
    } else if (rule == 'S') {
        // 'S' adds P and then Q separately for each tap.
        for (int k = 0; k < L; ++k) acc = (acc + P(k)) + Q(k);
    } else if (L == 1) {
        acc = P(0) + Q(0);
    } else if (L == 2) {
        acc = (P(0) + Q(0)) + (P(1) + Q(1));
    } else if (L == 3) {
        acc = (P(0) + P(1)) + ((P(2) + Q(0)) + (Q(1) + Q(2)));
    } else if (L == 4) {
        acc = ((P(0) + P(1)) + (P(2) + P(3))) + ((Q(0) + Q(1)) + (Q(2) + Q(3)));
    } else {
        int k = 0;
        // From 5 taps each group of four adds a tree of P's, then a tree of Q's. For L = 7, one
        // group covers k = 0 to 3, and the three-tap remainder line handles k = 4 to 6.
        for (; k + 3 < L; k += 4) acc = (acc + ((P(k) + P(k + 1)) + (P(k + 2) + P(k + 3)))) + ((Q(k) + Q(k + 1)) + (Q(k + 2) + Q(k + 3)));
        if (L - k == 3) acc = (acc + (Q(k + 1) + Q(k + 2))) + ((P(k) + P(k + 1)) + (P(k + 2) + Q(k)));
        if (L - k == 2) acc = acc + ((P(k) + P(k + 1)) + (Q(k) + Q(k + 1)));
        if (L - k == 1) acc = acc + (P(k) + Q(k));
    }
    return acc;
}

TEST(FirComplex, OutputsFollowTheirRulesAndTheComplexFilter)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (int L = 1; L <= 9; ++L)
            for (int count : {1, 2, 3, 6, 7}) {
                std::vector<std::complex<float>> h(static_cast<size_t>(L)), x(static_cast<size_t>(count + L - 1));
                for (auto& v : h) v = {dist(rng), dist(rng)};
                for (auto& v : x) v = {dist(rng), dist(rng)};
                const Records taps(h);
                for (size_t offset : {0, 4, 8}) {
                    SCOPED_TRACE("L " + std::to_string(L) + ", count " + std::to_string(count) + ", dst offset " + std::to_string(offset));
                    // The source offset is always 4 bytes past the destination's modulo 16: 4, 8
                    // or 12 for destination offsets 0, 4 and 8.
                    GuardedBuffer src(8 * x.size(), (offset + 4) % 16), dst(8 * static_cast<size_t>(count), offset);
                    src.Load(x.data(), 8 * x.size());
                    kDirectC32[level](taps.data, src.as<DspComplex32>(), dst.as<DspComplex32>(), count, L);
                    ASSERT_TRUE(dst.GuardsIntact());
                    const std::vector<float> y = dst.Read<float>(2 * static_cast<size_t>(count));
                    // At a destination offset of 8, output 0 is modelled by its own head rule and
                    // the remaining count - 1 outputs form the block.
                    const bool head = offset == 8;
                    const int block = count - (head ? 1 : 0);
                    for (int n = 0; n < count; ++n) {
                        std::complex<double> exact = 0;
                        for (int m = 0; m < L; ++m)
                            exact += std::complex<double>(h[static_cast<size_t>(m)]) * std::complex<double>(x[static_cast<size_t>(n + L - 1 - m)]);
                        // Tap and input components lie in [-1, 1), so the float result must stay
                        // within 1e-6 per term of the double-precision complex sum.
                        ASSERT_LT(std::abs(std::complex<double>(y[2 * n], y[2 * n + 1]) - exact), 1e-6 * (L + 2)) << n;
                        char rule = 'B';
                        if (head && n == 0) rule = 'H';
                        else if (L >= 5 && block % 2 && n == count - 1) rule = 'S';
                        const Cf m = ModelOutput(h, x, static_cast<size_t>(n), rule);
                        ASSERT_TRUE(BitsOf(y[2 * n]) == BitsOf(m.re) && BitsOf(y[2 * n + 1]) == BitsOf(m.im)) << "output " << n << ", rule " << rule;
                    }
                }
            }
        // count 0 reads and writes nothing.
        GuardedBuffer dst(64, 0);
        // With a count of 0 the null taps and source are never read.
        kDirectC32[level](nullptr, nullptr, dst.as<DspComplex32>(), 0, 5);
        EXPECT_TRUE(dst.RegionUntouched());
    }
}

}  // namespace
