/*
 * Runs the SignalOps wrappers, at each processor level that forEachDspLevel offers, on small
 * arrays with known answers. The checks cover peak and RMS, element-wise arithmetic, clipping,
 * conversion between 16-bit PCM and float, an order-2 linear predictor compared with a
 * double-precision recursion, and the flush-to-zero switch. Many checks test the boolean each
 * wrapper returns, so zero divisors, negative roots, null pointers and zero lengths must all come
 * back false.
 */
#include "audio/processing/signal_ops.h"

#include "tests/dsp/dsp_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SignalOps, WrappersReportTheLibrarysStatus) {
    SignalOps ops;
    EXPECT_TRUE(SignalOps::Init());
    zeltest::forEachDspLevel([](DspProcessorLevel) {
        const float src[] = {1.0f, -4.0f, 2.0f, 0.5f};
        float dst[4];
        float work[4] = {1.0f, 2.0f, 3.0f, 4.0f};

        EXPECT_FLOAT_EQ(SignalOps::PeakAbs(src, 4), 4.0f);
        EXPECT_EQ(SignalOps::PeakAbs(src, 0), 0.0f);
        EXPECT_FLOAT_EQ(SignalOps::Rms(src, 4), std::sqrt((1.0f + 16.0f + 4.0f + 0.25f) / 4.0f));
        EXPECT_EQ(SignalOps::Rms(src, 1), 0.0f);

        // With work[1] = 2 and src[1] = -4, dst[1] = 2 - (-4) = 6.
        ASSERT_TRUE(SignalOps::Subtract(src, work, dst, 4));  // work - src
        EXPECT_EQ(dst[1], 6.0f);
        // AddScaled updates work in place: work[1] = 2 + 2 * (-4) = -6.
        ASSERT_TRUE(SignalOps::AddScaled(src, 2.0f, work, 4));
        EXPECT_EQ(work[1], -6.0f);
        ASSERT_TRUE(SignalOps::Scale(src, 3.0f, dst, 4));
        EXPECT_EQ(dst[1], -12.0f);
        // Scale left dst[1] at -12, which is clamped to -2.5; a negative limit is then rejected.
        ASSERT_TRUE(SignalOps::ClipInPlace(dst, 4, 2.5f));
        EXPECT_EQ(dst[1], -2.5f);
        EXPECT_FALSE(SignalOps::ClipInPlace(dst, 4, -1.0f));
        ASSERT_TRUE(SignalOps::Move(src, dst, 4));
        EXPECT_EQ(dst[3], 0.5f);
        // A warning status is not success.
        float withZero[] = {1.0f, 0.0f};
        EXPECT_FALSE(SignalOps::DivideConstInPlace(1.0f, withZero, 2));
        float negative[] = {4.0f, -1.0f};
        EXPECT_FALSE(SignalOps::SqrtInPlace(negative, 2));
        EXPECT_FALSE(SignalOps::Add(src, nullptr, dst, 4));
        EXPECT_FALSE(SignalOps::Copy(src, dst, 0));

        const int16_t pcm[] = {-32768, 16384};
        float converted[2];
        // -32768 gives -1 and 16384 gives 0.5, so conversion divides by 32768.
        ASSERT_TRUE(SignalOps::ConvertS16ToF32(pcm, converted, 2));
        EXPECT_EQ(converted[0], -1.0f);
        EXPECT_EQ(converted[1], 0.5f);
        // These scale back to exactly 2.5 and 3.5, so both round from a tie: round-half-up would
        // give 3 and 4, ties to even gives 2 and 4.
        const float halves[] = {2.5f / 32768.0f, 3.5f / 32768.0f};
        int16_t rounded[2];
        ASSERT_TRUE(SignalOps::ConvertF32ToS16(halves, rounded, 2));
        EXPECT_EQ(rounded[0], 2);  // ties to even
        EXPECT_EQ(rounded[1], 4);
    });
    EXPECT_FALSE(SignalOps::False());
}

// Against the recursion in double precision over the signal's lags (x[n] = 0 outside the signal).
TEST(SignalOps, LinearPrediction) {
    std::vector<float> x(200);
    for (size_t n = 0; n < x.size(); ++n) x[n] = float(std::sin(0.3 * double(n)) + 0.25 * std::cos(1.7 * double(n)));
    double r[3] = {};
    for (int lag = 0; lag < 3; ++lag) {
        for (size_t n = size_t(lag); n < x.size(); ++n) r[lag] += double(x[n]) * x[n - size_t(lag)];
    }
    // Two steps of the Levinson-Durbin recursion: k1 is the first reflection coefficient and
    // error1 the error it leaves; k2 follows, and the order-2 predictor's first coefficient
    // becomes k1 + k2 k1.
    const double k1 = -r[1] / r[0], error1 = r[0] * (1 - k1 * k1);
    const double k2 = -(r[2] + k1 * r[1]) / error1;
    const double expected[2] = {k1 + k2 * k1, k2};
    zeltest::forEachDspLevel([&](DspProcessorLevel) {
        float lpc[2] = {};
        ASSERT_TRUE(SignalOps::LinearPrediction(x.data(), int(x.size()), lpc, 2));
        EXPECT_NEAR(lpc[0], expected[0], 1e-4);
        EXPECT_NEAR(lpc[1], expected[1], 1e-4);
        const std::vector<float> silence(16, 0.0f);
        // Silence has r[0] = 0, so the recursion has nothing to divide by and must fail; a length
        // shorter than the order and a null signal fail too.
        EXPECT_FALSE(SignalOps::LinearPrediction(silence.data(), 16, lpc, 2));
        EXPECT_FALSE(SignalOps::LinearPrediction(x.data(), 2, lpc, 3));
        EXPECT_FALSE(SignalOps::LinearPrediction(nullptr, 16, lpc, 2));
    });
}

TEST(SignalOps, FlushToZeroSwitch) {
    // SetFlushToZero returns the previous setting: turning it off right after turning it on
    // returns true, and restoring `before` from off returns false.
    const bool before = SignalOps::SetFlushToZero(true);
    // volatile keeps the product from being folded at compile time; 1e-38 times 0.01 is 1e-40,
    // below the smallest normal float, so only the run-time mode decides whether it becomes zero.
    volatile float tiny = 1e-38f;
    volatile float flushed = tiny * 0.01f;
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_TRUE(SignalOps::SetFlushToZero(false));
    volatile float kept = tiny * 0.01f;
    EXPECT_NE(kept, 0.0f);
    EXPECT_FALSE(SignalOps::SetFlushToZero(before));
}

}  // namespace
