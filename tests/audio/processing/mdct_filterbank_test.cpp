/*
 * These tests check the MDCT filterbanks and ComplexDft against direct double-precision formulas.
 * AnalysisFilterbank::Forward replaces a hop of M = N/2 samples in place with M coefficients of
 * the window made of the previous hop and this one. SynthesisFilterbank::Inverse replaces M
 * coefficients with M output samples: the first half of the windowed inverse plus the tail kept
 * from the previous block. forEachDspLevel repeats a test once per processor level. Other tests
 * cover bad sizes, Clear, the tables, and allocation failures.
 */
#include "audio/processing/mdct_filterbank.h"

#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using zeltest::forEachDspLevel;

constexpr double kPi = std::numbers::pi;

// The definitions in double precision.
double Basis(int n, int k, int N) { return std::cos(2.0 * kPi / N * (n + 0.5 + N / 4.0) * (k + 0.5)); }
double Window(int n, int N) { return std::sin((n + 0.5) * kPi / N); }

// Coefficients of the window made of the previous and the new hop.
std::vector<double> ReferenceAnalysis(const std::vector<double>& previous, const std::vector<double>& hop) {
    const int M = int(hop.size()), N = 2 * M;
    // For M = 320 this is sqrt(2/320) = 0.0790569, the value GetScale must report.
    const double scale = std::sqrt(2.0 / M);
    std::vector<double> X(M);
    for (int k = 0; k < M; ++k) {
        double sum = 0.0;
        // The first M window positions take the previous hop and the rest take the new one.
        for (int n = 0; n < N; ++n) sum += Window(n, N) * (n < M ? previous[n] : hop[n - M]) * Basis(n, k, N);
        X[k] = scale * sum;
    }
    return X;
}

// The windowed inverse of one block of coefficients, N samples.
std::vector<double> ReferenceSynthesis(const std::vector<double>& X) {
    const int M = int(X.size()), N = 2 * M;
    const double scale = std::sqrt(2.0 / M);
    std::vector<double> y(N);
    for (int n = 0; n < N; ++n) {
        double sum = 0.0;
        for (int k = 0; k < M; ++k) sum += X[k] * Basis(n, k, N);
        y[n] = scale * Window(n, N) * sum;
    }
    return y;
}

std::vector<double> RandomBlock(std::mt19937& random, int length, double amplitude) {
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    std::vector<double> block(length);
    // Rounding through float means ToFloat loses nothing, so the filterbank and the reference see
    // identical inputs.
    for (double& v : block) v = float(value(random));  // exactly representable as float
    return block;
}

std::vector<float> ToFloat(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

double MaxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

TEST(MdctFilterbank, AnalysisFollowsTheDefinition) {
    forEachDspLevel([](DspProcessorLevel) {
        for (int N : {16, 64, 480, 640}) {
            SCOPED_TRACE(N);
            const int M = N / 2;
            AnalysisFilterbank bank;
            ASSERT_TRUE(bank.Init(N));
            std::mt19937 random(N);
            std::vector<double> previous(M, 0.0);
            for (int hop = 0; hop < 4; ++hop) {
                const std::vector<double> input = RandomBlock(random, M, 1.0);
                std::vector<float> x = ToFloat(input);
                ASSERT_TRUE(bank.Forward(x.data()));
                const std::vector<double> expected = ReferenceAnalysis(previous, input);
                // The tolerance grows with sqrt(N) and with the coefficients' size, to allow for
                // float rounding in longer sums.
                const double bound = 2e-6 * std::sqrt(double(N)) * (MaxAbs(expected) + 1.0);
                for (int k = 0; k < M; ++k) ASSERT_NEAR(x[k], expected[k], bound) << "hop " << hop << " k " << k;
                previous = input;
            }
        }
    });
}

TEST(MdctFilterbank, SynthesisFollowsTheDefinition) {
    forEachDspLevel([](DspProcessorLevel) {
        const int N = 640, M = 320;
        SynthesisFilterbank bank;
        ASSERT_TRUE(bank.Init(N));
        std::mt19937 random(7);
        std::vector<double> tail(M, 0.0);
        for (int block = 0; block < 4; ++block) {
            const std::vector<double> coefficients = RandomBlock(random, M, 2.0);
            std::vector<float> X = ToFloat(coefficients);
            ASSERT_TRUE(bank.Inverse(X.data()));
            const std::vector<double> y = ReferenceSynthesis(coefficients);
            // Overlap-add: each output sample is the first half of this block's inverse plus the
            // second half kept from the last block.
            for (int i = 0; i < M; ++i) ASSERT_NEAR(X[i], y[i] + tail[i], 2e-4) << "block " << block << " i " << i;
            tail.assign(y.begin() + M, y.end());
        }
    });
}

TEST(MdctFilterbank, AnalysisThenSynthesisReconstructs) {
    forEachDspLevel([](DspProcessorLevel) {
        const int N = 640, M = 320;
        AnalysisFilterbank analysis;
        SynthesisFilterbank synthesis;
        ASSERT_TRUE(analysis.Init(N));
        ASSERT_TRUE(synthesis.Init(N));
        std::mt19937 random(11);
        std::vector<float> previous;
        double worst = 0.0, squares = 0.0;
        int count = 0;
        for (int hop = 0; hop < 8; ++hop) {
            std::vector<float> input = ToFloat(RandomBlock(random, M, 1.0));
            std::vector<float> block = input;
            ASSERT_TRUE(analysis.Forward(block.data()));
            ASSERT_TRUE(synthesis.Inverse(block.data()));
            // One hop late: silence first, then each input block.
            for (int i = 0; i < M; ++i) {
                // Reconstruction is one hop late: hop h returns hop h-1's input, and hop 0 returns
                // silence.
                const double error = std::fabs(block[i] - (hop == 0 ? 0.0f : previous[i]));
                worst = std::max(worst, error);
                squares += error * error;
                ++count;
            }
            previous = input;
        }
        // The twiddles come from a single-precision recurrence whose magnitude drifts by up to 5e-6, and a
        // round trip applies them four times: about 2e-5 at full scale, on top of the transforms' rounding.
        EXPECT_LT(worst, 3e-5);
        EXPECT_LT(std::sqrt(squares / count), 1e-5);
    });
}

TEST(MdctFilterbank, ImpulseConstantAndClear) {
    const int N = 640, M = 320;
    AnalysisFilterbank bank;
    ASSERT_TRUE(bank.Init(N));
    EXPECT_NEAR(bank.GetScale(), 0.0790569f, 1e-7f);

    // A unit impulse at position n of the window: X[k] = scale w[n] cos(...).
    for (int n : {0, 100, 319, 320, 500, 639}) {
        SCOPED_TRACE(n);
        bank.Clear();
        std::vector<float> first(M, 0.0f), second(M, 0.0f);
        (n < M ? first[n] : second[n - M]) = 1.0f;
        ASSERT_TRUE(bank.Forward(first.data()));
        ASSERT_TRUE(bank.Forward(second.data()));
        const double scale = std::sqrt(2.0 / M);
        for (int k = 0; k < M; ++k) ASSERT_NEAR(second[k], scale * Window(n, N) * Basis(n, k, N), 2e-6) << k;
    }

    // 1.0 in both hops: X[0] = -sqrt(320), the rest 0.
    bank.Clear();
    std::vector<float> ones(M, 1.0f);
    ASSERT_TRUE(bank.Forward(ones.data()));
    ones.assign(M, 1.0f);
    ASSERT_TRUE(bank.Forward(ones.data()));
    EXPECT_NEAR(ones[0], -17.889f, 5e-4f);
    EXPECT_NEAR(ones[0], -std::sqrt(320.0f), 2e-4f);
    for (int k = 1; k < M; ++k) ASSERT_NEAR(ones[k], 0.0f, 2e-4f) << k;

    // After Clear the previous hop counts as zeros: the same as a fresh filterbank.
    bank.Clear();
    AnalysisFilterbank fresh;
    ASSERT_TRUE(fresh.Init(N));
    std::vector<float> a(M, 0.25f), b(M, 0.25f);
    ASSERT_TRUE(bank.Forward(a.data()));
    ASSERT_TRUE(fresh.Forward(b.data()));
    // Exact equality holds because Clear must leave the same state as a fresh Init.
    EXPECT_EQ(a, b);
}

TEST(MdctFilterbank, TablesFollowTheirRecurrences) {
    SynthesisFilterbank bank;
    ASSERT_TRUE(bank.Init(640));
    const DspComplex32* t = bank.GetTwiddles();
    for (int i = 0; i < 160; ++i) {
        // There are 160 entries, a quarter of N = 640, each at angle 2π(i + 0.125)/640.
        const double angle = 2.0 * kPi * (i + 0.125) / 640;
        ASSERT_NEAR(t[i].re, std::cos(angle), 1e-5) << i;
        ASSERT_NEAR(t[i].im, std::sin(angle), 1e-5) << i;
    }
    // The window table must equal the double sine window rounded to float, exactly.
    for (int n : {0, 1, 319, 639}) EXPECT_EQ(bank.GetWindow()[n], float(Window(n, 640)));
}

// Makes the library's allocations fail from the n-th on: every failure is reported, nothing leaks, and a
// filterbank that is not ready writes silence.
template <class Bank, class Run>
void FailEachAllocation(Run run) {
    bool madeIt = false;
    // failFrom rises from 0 until Init succeeds. The watch makes the library's allocations fail
    // from that index on.
    for (int failFrom = 0; failFrom < 64 && !madeIt; ++failFrom) {
        SCOPED_TRACE(failFrom);
        zeltest::AllocatorWatch watch(failFrom);
        {
            Bank bank;
            madeIt = bank.Init(640);
            EXPECT_EQ(bank.IsReady(), madeIt);
            std::vector<float> block(320, 0.5f);
            EXPECT_EQ(run(bank, block.data()), madeIt);
            if (!madeIt) {
                // A bank whose Init failed overwrites the block with zeros and reports false.
                EXPECT_EQ(block, std::vector<float>(320, 0.0f));
            }
        }
        // Destroying the bank must release everything it allocated, whether or not Init succeeded.
        EXPECT_EQ(zeltest::AllocatorWatch::allocations, zeltest::AllocatorWatch::releases);
    }
    // Some failFrom below 64 must let Init complete.
    EXPECT_TRUE(madeIt);
}

TEST(MdctFilterbank, FailedSetUpIsReportedAndGivesSilence) {
    for (int N : {0, -8, 12, 644}) {
        AnalysisFilterbank bank;
        EXPECT_FALSE(bank.Init(N)) << N;
        EXPECT_FALSE(bank.IsReady());
    }
    AnalysisFilterbank never;
    float untouched = 3.0f;
    // A bank on which Init was never called leaves its input as it was.
    EXPECT_FALSE(never.Forward(&untouched));
    EXPECT_EQ(untouched, 3.0f);

    FailEachAllocation<AnalysisFilterbank>([](AnalysisFilterbank& bank, float* x) { return bank.Forward(x); });
    FailEachAllocation<SynthesisFilterbank>([](SynthesisFilterbank& bank, float* x) { return bank.Inverse(x); });
}

TEST(ComplexDft, BothDirectionsAgainstTheDefinition) {
    forEachDspLevel([](DspProcessorLevel) {
        ComplexDft dft;
        EXPECT_EQ(dft.GetLength(), 0);
        // Before Init the length is 0, and Transform refuses even null buffers.
        EXPECT_FALSE(dft.Transform(nullptr, nullptr));
        ASSERT_TRUE(dft.Init(160));
        EXPECT_EQ(dft.GetLength(), 160);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<DspComplex32> input(160), forward(160), backward(160);
        for (DspComplex32& c : input) c = {value(random), value(random)};
        ASSERT_TRUE(dft.Transform(input.data(), forward.data()));
        ASSERT_TRUE(dft.TransformConjugate(input.data(), backward.data()));
        for (int k = 0; k < 160; ++k) {
            double re = 0, im = 0, bre = 0, bim = 0;
            for (int i = 0; i < 160; ++i) {
                const double angle = 2.0 * kPi * i * k / 160;
                // Transform uses e^{-i·angle} and TransformConjugate uses e^{+i·angle}, both
                // unscaled.
                re += input[i].re * std::cos(angle) + input[i].im * std::sin(angle);
                im += input[i].im * std::cos(angle) - input[i].re * std::sin(angle);
                bre += input[i].re * std::cos(angle) - input[i].im * std::sin(angle);
                bim += input[i].im * std::cos(angle) + input[i].re * std::sin(angle);
            }
            ASSERT_NEAR(forward[k].re, re, 1e-4) << k;
            ASSERT_NEAR(forward[k].im, im, 1e-4) << k;
            ASSERT_NEAR(backward[k].re, bre, 1e-4) << k;
            ASSERT_NEAR(backward[k].im, bim, 1e-4) << k;
        }
        // A second Init replaces the first.
        ASSERT_TRUE(dft.Init(20));
        EXPECT_EQ(dft.GetLength(), 20);
        // A failed Init leaves length 0, after which Transform refuses.
        EXPECT_FALSE(dft.Init(0));
        EXPECT_EQ(dft.GetLength(), 0);
        EXPECT_FALSE(dft.Transform(input.data(), forward.data()));
    });
}

}  // namespace
