// Linear prediction against an independent solution of the normal equations, at every level; the
// recursion's refusals (NaN lags among them), its checks, and where its scratch lives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/lpc/lpc.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// An autoregressive signal: white noise through a few resonances, so that its normal equations are
// well conditioned for moderate orders.
std::vector<float> Speechlike(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double a[4] = {-1.2, 0.9, -0.35, 0.1};
    std::vector<double> y(n + 4, 0.0);
    for (size_t i = 4; i < n + 4; ++i) y[i] = noise(rng) - (a[0] * y[i - 1] + a[1] * y[i - 2] + a[2] * y[i - 3] + a[3] * y[i - 4]);
    return std::vector<float>(y.begin() + 4, y.end());
}

std::vector<double> Lags(const std::vector<float>& x, int order)
{
    std::vector<double> r(order + 1, 0.0);
    for (int l = 0; l <= order; ++l)
        for (size_t j = 0; j + l < x.size(); ++j) r[l] += double(x[j]) * x[j + l];
    return r;
}

// The coefficients solving sum over j of a_j r[|i - j|] = -r[i], i = 1..p, by Gaussian elimination with
// partial pivoting in long double (no recursion), and the error energy r0 + sum a_j r_j.
std::vector<double> NormalEquations(const std::vector<double>& r, int p, double* energy)
{
    std::vector<std::vector<long double>> m(p, std::vector<long double>(p + 1));
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < p; ++j) m[i][j] = r[std::abs(i - j)];
        m[i][p] = -r[i + 1];
    }
    for (int c = 0; c < p; ++c) {
        int pivot = c;
        for (int i = c + 1; i < p; ++i)
            if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
        std::swap(m[c], m[pivot]);
        for (int i = c + 1; i < p; ++i) {
            const long double f = m[i][c] / m[c][c];
            for (int j = c; j <= p; ++j) m[i][j] -= f * m[c][j];
        }
    }
    std::vector<double> a(p);
    for (int i = p - 1; i >= 0; --i) {
        long double s = m[i][p];
        for (int j = i + 1; j < p; ++j) s -= m[i][j] * a[j];
        a[i] = static_cast<double>(s / m[i][i]);
    }
    long double e = r[0];
    for (int j = 0; j < p; ++j) e += a[j] * r[j + 1];
    *energy = static_cast<double>(e);
    return a;
}

TEST(LinearPrediction, AgainstTheNormalEquations)
{
    const std::vector<float> x = Speechlike(2000, 5);
    forEachDspLevel([&](DspProcessorLevel) {
        for (int order : {1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 20, 62, 63, 64, 80}) {
            SCOPED_TRACE(order);
            std::vector<float> a(order + 1, 7.0f);
            ASSERT_EQ(dspLpcFromSignal(x.data(), static_cast<int>(x.size()), a.data(), order), dspOk);
            EXPECT_EQ(a[order], 7.0f);
            double energy;
            const std::vector<double> expected = NormalEquations(Lags(x, order), order, &energy);
            for (int j = 0; j < order; ++j) EXPECT_NEAR(a[j], expected[j], 2e-4 * (1 + std::fabs(expected[j]))) << "a" << j + 1;
            // The recursion's own energy, from the lags that the level's autocorrelation gives.
            std::vector<float> lags(order + 1), b(order);
            const std::vector<double> r = Lags(x, order);
            for (int l = 0; l <= order; ++l) lags[l] = static_cast<float>(r[l]);
            float error = -1.0f;
            ASSERT_EQ(dspLevinsonDurbin_Generic(lags.data(), b.data(), order, &error), dspOk);
            EXPECT_NEAR(error, energy, 1e-4 * r[0]);
        }
    });
}

TEST(LinearPrediction, SmallCasesExactly)
{
    forEachDspLevel([](DspProcessorLevel) {
        // Order 1: a1 = -r1/r0.
        const std::vector<float> x = {0.5f, -0.25f, 1.0f, 0.75f};
        float a1 = 0.0f;
        ASSERT_EQ(dspLpcFromSignal(x.data(), 4, &a1, 1), dspOk);
        const double r0 = 0.25 + 0.0625 + 1.0 + 0.5625, r1 = -0.125 - 0.25 + 0.75;
        EXPECT_EQ(a1, static_cast<float>(-r1 / r0));
        // One sample, order 1: r1 = 0, so a1 is a negative zero; order = length is allowed, one more not.
        const float one = 3.0f;
        ASSERT_EQ(dspLpcFromSignal(&one, 1, &a1, 1), dspOk);
        EXPECT_EQ(BitsOf(a1), 0x80000000u);
        float a[5];
        EXPECT_EQ(dspLpcFromSignal(x.data(), 4, a, 4), dspOk);
        EXPECT_EQ(dspLpcFromSignal(x.data(), 4, a, 5), dspErrLength);
        // A silent signal has no positive energy; nor has one with a NaN.
        const std::vector<float> zeros(50, 0.0f);
        EXPECT_EQ(dspLpcFromSignal(zeros.data(), 50, a, 4), dspErrPredictionEnergy);
        std::vector<float> withNaN = x;
        withNaN[2] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(dspLpcFromSignal(withNaN.data(), 4, a, 2), dspErrPredictionEnergy);
        // Checks in order.
        EXPECT_EQ(dspLpcFromSignal(nullptr, 0, nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspLpcFromSignal(nullptr, 4, a, 2), dspErrNullPointer);
        EXPECT_EQ(dspLpcFromSignal(x.data(), 0, a, 2), dspErrLength);
        EXPECT_EQ(dspLpcFromSignal(x.data(), 4, a, 0), dspErrLength);
        EXPECT_EQ(dspLpcFromSignal(x.data(), 4, a, -1), dspErrLength);
    });
}

TEST(LinearPrediction, RecursionRefusesWhatIsNotPositiveDefinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> refused = {
        {0.0f, 0.0f},        {-1.0f, 0.5f},        {nan, 0.5f},        {1.0f, nan},  {1.0f, 1.0f},
        {1.0f, 0.5f, nan},   {2.0f, 0.5f, 0.3f, nan}, {1.0f, -1.5f, 0.2f}, {1.0f, 0.9f, -0.9f},
    };
    for (const auto& lags : refused) {
        const int order = static_cast<int>(lags.size()) - 1;
        std::vector<float> a(order);
        float error = 42.0f;
        EXPECT_EQ(dspLevinsonDurbin_Generic(lags.data(), a.data(), order, &error), dspErrPredictionEnergy) << lags[0] << " " << order;
        EXPECT_EQ(error, 42.0f);
    }
    // Order 1: a1 = -r1/r0, error r0 (1 - k^2).
    const float lags[2] = {2.0f, 0.5f};
    float a1, error;
    ASSERT_EQ(dspLevinsonDurbin_Generic(lags, &a1, 1, &error), dspOk);
    EXPECT_EQ(a1, -0.25f);
    EXPECT_EQ(error, 2.0f * (1.0f - 0.0625f));
    // Checks in order.
    EXPECT_EQ(dspLevinsonDurbin_Generic(nullptr, nullptr, 0, nullptr), dspErrNullPointer);
    EXPECT_EQ(dspLevinsonDurbin_Generic(lags, nullptr, 0, nullptr), dspErrNullPointer);
    EXPECT_EQ(dspLevinsonDurbin_Generic(lags, &a1, 0, nullptr), dspErrLength);
    EXPECT_EQ(dspLevinsonDurbin_Generic(lags, &a1, 1, nullptr), dspErrNullPointer);
}

// Lags from order 63 and the recursion's scratch from order 64 come from the heap, and go back to it.
TEST(LinearPrediction, ScratchOnTheStackThenTheHeap)
{
    const std::vector<float> x = Speechlike(300, 8);
    forEachDspLevel([&](DspProcessorLevel) {
        struct Case {
            int order, allocations;
        };
        for (const Case c : {Case{62, 0}, Case{63, 1}, Case{64, 2}, Case{100, 2}}) {
            std::vector<float> a(c.order);
            {
                AllocatorWatch watch;
                EXPECT_EQ(dspLpcFromSignal(x.data(), 300, a.data(), c.order), dspOk);
                EXPECT_EQ(watch.allocations, c.allocations) << c.order;
                EXPECT_EQ(watch.releases, c.allocations) << c.order;
            }
            for (int failFrom = 0; failFrom < c.allocations; ++failFrom) {
                AllocatorWatch watch(failFrom);
                EXPECT_EQ(dspLpcFromSignal(x.data(), 300, a.data(), c.order), dspErrNoMemory) << c.order;
                EXPECT_EQ(watch.allocations, watch.releases);
            }
        }
    });
}

// The levels differ only through their autocorrelations.
TEST(LinearPrediction, LevelsAgreeToRounding)
{
    const std::vector<float> x = Speechlike(1500, 11);
    std::vector<float> reference;
    forEachDspLevel([&](DspProcessorLevel) {
        std::vector<float> a(16);
        ASSERT_EQ(dspLpcFromSignal(x.data(), 1500, a.data(), 16), dspOk);
        if (reference.empty()) reference = a;
        for (int j = 0; j < 16; ++j) EXPECT_NEAR(a[j], reference[j], 1e-4 * (1 + std::fabs(reference[j])));
    });
}

}  // namespace
