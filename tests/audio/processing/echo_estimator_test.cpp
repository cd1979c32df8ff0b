/*
 * These tests check EchoEstimator. For each band it keeps a ring of the last kTaps reference
 * powers and a matching row of weights. It estimates the echo as their weighted sum and adapts the
 * weights by a normalised LMS step, clamped to 0..100. Model does the same update in double
 * precision with a plain shifting list, and each float step is compared with it.
 */
#include "audio/processing/echo_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kBands = 18;
constexpr int kTaps = 10;

// Double-precision estimator kept as a list of reference powers, newest first.
struct Model {
    std::vector<std::vector<double>> aged = std::vector<std::vector<double>>(kBands, std::vector<double>(kTaps, 0.0));
    std::vector<std::vector<double>> w = std::vector<std::vector<double>>(kBands, std::vector<double>(kTaps, 0.0));

    void Push(const std::vector<float>& p) {
        for (int b = 0; b < kBands; ++b) {
            // Inserting at the front and dropping the back keeps aged[b][m] as the power from m
            // blocks ago.
            aged[b].insert(aged[b].begin(), p[b]);
            aged[b].pop_back();
        }
    }
    double Estimate(int b) const {
        double e = 0;
        for (int m = 0; m < kTaps; ++m) e += w[b][m] * aged[b][m];
        return e;
    }
    void Adapt(const std::vector<float>& t, double mu, double delta) {
        for (int b = 0; b < kBands; ++b) {
            double energy = delta;
            for (double h : aged[b]) energy += h * h;
            // delta keeps the divisor above zero when the whole history is zero.
            const double step = mu * (t[b] - Estimate(b)) / energy;
            for (int m = 0; m < kTaps; ++m) w[b][m] = std::clamp(w[b][m] + aged[b][m] * step, 0.0, 100.0);
        }
    }
};

TEST(EchoEstimator, PushMovesTheNewestSlotBackOneAndStalesTheEstimate) {
    EchoEstimator echo(kBands, kTaps);
    std::vector<float> p(kBands);
    // The newest slot moves back one on each push and wraps from 0 to 9, so the 11th push lands in
    // slot 9 again.
    const int want[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9};
    for (int i = 0; i < 11; ++i) {
        std::fill(p.begin(), p.end(), float(i + 1));
        echo.PushReference(p.data());
        EXPECT_EQ(echo.GetHistoryIndex(), want[i]);
        EXPECT_FALSE(echo.IsEstimateValid());
        // Band 17 is the last band; the newest value sits at the reported index.
        EXPECT_EQ(echo.GetHistory(17)[want[i]], float(i + 1));
        echo.Estimate();
        EXPECT_TRUE(echo.IsEstimateValid());
    }
    echo.Clear();
    // Clear resets the index to 0 and zeroes every band's history.
    EXPECT_EQ(echo.GetHistoryIndex(), 0);
    for (int b = 0; b < kBands; ++b)
        for (int m = 0; m < kTaps; ++m) EXPECT_EQ(echo.GetHistory(b)[m], 0.0f);
}

// A delayed, scaled echo path per band is learnt; every step agrees with the double model.
TEST(EchoEstimator, LearnsADelayedPathLikeTheModel) {
    EchoEstimator echo(kBands, kTaps);
    Model model;
    std::mt19937 rng(1);
    std::exponential_distribution<float> power(1.0f);
    std::vector<std::vector<float>> pushed;
    for (int blk = 0; blk < 3000; ++blk) {
        std::vector<float> p(kBands), target(kBands);
        for (float& v : p) v = power(rng) * power(rng);
        pushed.push_back(p);
        for (int b = 0; b < kBands; ++b) {
            const int delay = b % kTaps;  // band b's echo arrives `delay` blocks late at a gain of 0.5
            target[b] = blk >= delay ? 0.5f * pushed[blk - delay][b] : 0.0f;
        }
        echo.PushReference(p.data());
        model.Push(p);
        echo.Adapt(target.data(), 0.1f, 0.001f);  // estimates first, as the estimate is stale
        model.Adapt(target, 0.1, 0.001);
        for (int b = 0; b < kBands; ++b)
            for (int m = 0; m < kTaps; ++m)
                ASSERT_NEAR(echo.GetWeights(b)[m], model.w[b][m], 1e-4 + 1e-4 * model.w[b][m]) << blk;
    }
    for (int b = 0; b < kBands; ++b) {
        // After 3000 blocks, only the tap matching each band's delay is near 0.5, and every other
        // tap is near 0.
        for (int m = 0; m < kTaps; ++m) EXPECT_NEAR(echo.GetWeights(b)[m], m == b % kTaps ? 0.5f : 0.0f, 0.05f);
    }
}

TEST(EchoEstimator, WeightsStayWithinZeroToHundred) {
    struct Case {
        const char* name;
        float target;
        float reference;
    };
    const Case cases[] = {{"huge target", 1e12f, 1e-3f}, {"negative target", -1e12f, 1e-3f},
                          {"huge reference", 1e9f, 1e9f}, {"tiny reference", 1e6f, 1e-20f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchoEstimator echo(kBands, kTaps);
        std::vector<float> p(kBands, c.reference), t(kBands, c.target);
        for (int blk = 0; blk < 30; ++blk) {
            echo.PushReference(p.data());
            echo.Adapt(t.data(), 0.1f, 0.001f);
            for (int b = 0; b < kBands; ++b) {
                for (int m = 0; m < kTaps; ++m) {
                    ASSERT_GE(echo.GetWeights(b)[m], 0.0f);
                    ASSERT_LE(echo.GetWeights(b)[m], 100.0f);
                }
            }
        }
    }
}

TEST(EchoEstimator, AdaptKeepsTheEstimateItStartedFrom) {
    EchoEstimator echo(kBands, kTaps);
    std::vector<float> p(kBands, 1.0f), t(kBands, 2.0f);
    echo.PushReference(p.data());
    echo.Adapt(t.data(), 0.1f, 0.001f);
    // The estimate was made with zero weights and is not refreshed by the update.
    EXPECT_TRUE(echo.IsEstimateValid());
    EXPECT_EQ(echo.GetEstimate()[0], 0.0f);
    // The history holds one 1.0, so energy = 0.001 + 1 = 1.001 and the error = 2 - 0 = 2. The step
    // is 0.1 * 2 / 1.001, about 0.1998, and the newest tap's weight becomes 0 + 1.0 * step.
    EXPECT_FLOAT_EQ(echo.GetStep()[0], 0.1f * 2.0f / 1.001f);
    EXPECT_FLOAT_EQ(echo.GetWeights(0)[0], 0.1f * 2.0f / 1.001f);
    echo.Estimate();
    EXPECT_FLOAT_EQ(echo.GetEstimate()[0], 0.1f * 2.0f / 1.001f);
    // ScaleWeights multiplies each weight, here doubling 0.1998 to about 0.3996.
    echo.ScaleWeights(2.0f);
    EXPECT_FLOAT_EQ(echo.GetWeights(0)[0], 0.2f * 2.0f / 1.001f);
}

}  // namespace
