// The voice font's pitch-synchronous resynthesis: fade windows, resampling of grain halves, half lengths,
// the spacing of synthesis marks at the presets' pitch factors, and the use of tentative marks.
#include "codec/psola_synthesiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

constexpr int kFrame = 320;
constexpr int kHistory = 3 * kFrame + 16;

double Ramp(int i, int size) { return std::pow(std::sin((i + 1) * std::numbers::pi / (2.0 * size)), 2); }

TEST(VoiceFontFade, TableWindowsWithinTheirRangeAndWholeCountWindowsOutside)
{
    struct Case {
        int count;
        int size;  // window length; the count itself for the whole-count window
    };
    for (const Case c : {Case{1, 1}, Case{9, 9}, Case{10, 10}, Case{12, 10}, Case{56, 40}, Case{100, 80}, Case{319, 226},
                         Case{320, 320}, Case{400, 400}, Case{960, 960}}) {
        SCOPED_TRACE(c.count);
        const std::vector<float> ones(c.count, 1.0f);
        std::vector<float> in(c.count), out(c.count);
        PsolaSynthesiser::Fade(in.data(), true, c.count, ones.data());
        PsolaSynthesiser::Fade(out.data(), false, c.count, ones.data());
        for (int i = 0; i < c.count; ++i) {
            const double rising = i < c.size ? Ramp(i, c.size) : 1.0;
            const int fromEnd = c.count - 1 - i;
            const double falling = fromEnd < c.size ? Ramp(fromEnd, c.size) : 1.0;
            ASSERT_NEAR(in[i], rising, 2e-6) << i;
            ASSERT_NEAR(out[i], falling, 2e-6) << i;
        }
        EXPECT_EQ(in[std::min(c.count, c.size) - 1], 1.0f) << "the rising window ends on 1";
    }
    // The window multiplies the signal sample by sample.
    std::vector<float> src(12), dst(12);
    std::iota(src.begin(), src.end(), 1.0f);
    PsolaSynthesiser::Fade(dst.data(), true, 12, src.data());
    EXPECT_NEAR(dst[3], 4.0 * Ramp(3, 10), 1e-5);
    EXPECT_EQ(dst[11], 12.0f);
}

TEST(VoiceFontResample, RightHalvesStepFromTheMarkAndLeftHalvesEndOnIt)
{
    // src[k] = k + 1 continues the implied zero at -1, so every output is its position plus 1.
    std::vector<float> src(100);
    std::iota(src.begin(), src.end(), 1.0f);
    const int right = PsolaSynthesiser::RightHalfLength(100, 1.3f, 960);
    const int left = PsolaSynthesiser::LeftHalfLength(100, 1.3f, 960);
    EXPECT_EQ(right, 77);
    EXPECT_EQ(left, 77);
    std::vector<float> dst(right);
    PsolaSynthesiser::Resample(src.data(), 100, right, 0.0f, 1.3f, dst.data(), false);
    for (int d = 0; d < right; ++d) ASSERT_NEAR(dst[d], 1.0 + 1.3 * d, 1e-3) << d;
    EXPECT_LE(1.3 * (right - 1), 99.0) << "the last output stays within the half";

    PsolaSynthesiser::Resample(src.data(), 100, left, 100.0f - left * 1.3f, 1.3f, dst.data(), true);
    for (int d = 0; d < left; ++d) ASSERT_NEAR(dst[d], 100.0 - 1.3 * (left - 1 - d), 1e-3) << d;
    EXPECT_NEAR(dst[left - 1], src[99], 1e-4) << "the left half ends on the mark";

    // Squeezing as well as stretching, and one-sample halves that read nothing beyond their sample.
    const int stretched = PsolaSynthesiser::LeftHalfLength(100, 0.86f, 960);
    EXPECT_EQ(stretched, 117);
    std::vector<float> longer(stretched);
    PsolaSynthesiser::Resample(src.data(), 100, stretched, 100.0f - stretched * 0.86f, 0.86f, longer.data(), true);
    for (int d = 0; d < stretched; ++d) ASSERT_NEAR(longer[d], 100.0 - 0.86 * (stretched - 1 - d), 1e-3) << d;
    EXPECT_LT(longer[0], 1.0f) << "the first position lies between the implied zero and src[0]";
    const float one = 5.0f;
    float out[3] = {};
    PsolaSynthesiser::Resample(&one, 1, 3, 0.0f, 0.5f, out, false);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{5.0f, 5.0f, 5.0f}));
    PsolaSynthesiser::Resample(&one, 1, 1, 1.0f - 0.8f, 0.8f, out, true);
    EXPECT_FLOAT_EQ(out[0], 5.0f);
    // Factors far from 1 keep the halves within the accumulator.
    EXPECT_EQ(PsolaSynthesiser::RightHalfLength(100, 1e-20f, 960), 960);
    EXPECT_EQ(PsolaSynthesiser::LeftHalfLength(100, 1e-20f, 960), 960);
}

// An impulse at every analysis mark, `period` apart, runs through the synthesiser frame by frame; each
// synthesis mark gets one impulse, since both grain halves end short of the neighbouring marks.
std::vector<float> ImpulseRun(PsolaSynthesiser& synth, int period, int frames, std::vector<char>* firstTypes = nullptr)
{
    std::vector<float> signal(frames * kFrame + kHistory, 0.0f);
    for (size_t i = 7; i < signal.size(); i += period) signal[i] = 1.0f;
    std::vector<float> out(frames * kFrame);
    for (int f = 0; f < frames; ++f) {
        const float* history = signal.data() + f * kFrame;
        std::vector<int32_t> positions;
        for (int h = 0; h < 3 * kFrame; ++h)
            if (history[h] != 0.0f) positions.push_back(h);
        std::vector<char> types(positions.size(), 'P');
        if (firstTypes && f == 0) types = *firstTypes;
        synth.Synthesise(history, out.data() + f * kFrame, static_cast<int>(positions.size()), positions.data(), types.data());
        if (firstTypes && f == 0) *firstTypes = types;
    }
    return out;
}

TEST(VoiceFontSynthesis, SynthesisMarksAreTheAnalysisPeriodOverThePitchFactor)
{
    struct Case {
        float pitch, timbre;
        double spacing;
    };
    for (const Case c : {Case{1.7f, 1.0f, 100 / 1.7}, Case{1.7f, 1.16f, 100 / 1.7}, Case{1.8f, 1.3f, 100 / 1.8},
                         Case{0.57f, 0.86f, 100 / 0.57}, Case{1.0f, 1.0f, 100.0}}) {
        SCOPED_TRACE(c.pitch);
        PsolaSynthesiser synth(kFrame, 1.0f, c.pitch, c.timbre, 1.0f);
        const auto out = ImpulseRun(synth, 100, 30);
        std::vector<int> peaks;
        // A stretched grain (timbre below 1) spreads a little of each impulse onto its neighbours.
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] < 0.5f) continue;
            EXPECT_NEAR(out[i], 1.0f, 1e-3) << "one whole impulse per synthesis mark, at " << i;
            peaks.push_back(static_cast<int>(i));
        }
        ASSERT_GT(peaks.size(), 20u);
        // Past the start-up, consecutive marks lie within a sample of the ideal spacing and average it.
        std::vector<int> gaps;
        for (size_t k = 3; k < peaks.size(); ++k) gaps.push_back(peaks[k] - peaks[k - 1]);
        for (int g : gaps) EXPECT_NEAR(g, c.spacing, 1.0);
        const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
        EXPECT_NEAR(mean, c.spacing, 0.2);
    }
}

TEST(VoiceFontSynthesis, WithoutMarksAfterTheAnalysisPositionOnlyTheAccumulatorMovesOut)
{
    PsolaSynthesiser synth(kFrame, 1.0f, 1.7f, 1.16f, 1.0f);
    for (int i = 0; i < 3 * kFrame; ++i) synth.accumulator[i] = static_cast<float>(i);
    const std::vector<float> before = synth.accumulator;
    const std::vector<float> history(kHistory, 0.5f);
    const int32_t positions[] = {100, 200, 320};
    char types[] = {'P', 'P', 'P'};
    std::vector<float> out(kFrame);
    synth.Synthesise(history.data(), out.data(), 3, positions, types);
    EXPECT_EQ(out, std::vector<float>(before.begin(), before.begin() + kFrame));
    EXPECT_EQ(std::vector<float>(synth.accumulator.begin(), synth.accumulator.begin() + kFrame),
              std::vector<float>(before.begin() + kFrame, before.begin() + 2 * kFrame));
    EXPECT_TRUE(std::all_of(synth.accumulator.begin() + kFrame, synth.accumulator.begin() + 2 * kFrame,
                            [](float v) { return v == 0.0f; }));
    EXPECT_EQ(synth.analysisPos, 0);
    EXPECT_EQ(synth.synthesisPos, 0.0f);
    // One more frame without marks puts both positions below 0: the synthesiser starts again.
    synth.Synthesise(history.data(), out.data(), 0, positions, types);
    EXPECT_EQ(synth.analysisPos, kFrame);
    EXPECT_EQ(synth.synthesisPos, static_cast<float>(kFrame));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

TEST(VoiceFontSynthesis, ATentativeMarkIsUsedOnce)
{
    PsolaSynthesiser synth(kFrame, 1.0f, 1.7f, 1.16f, 1.0f);
    // Marks at 7, 107, ..., 907 of the first frame; the one at 407 is tentative.
    std::vector<char> types(10, 'P');
    types[4] = 't';
    ImpulseRun(synth, 100, 1, &types);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(types[k], k == 4 ? 'x' : 'P') << k;
    EXPECT_FALSE(synth.direct) << "the grain of a normal mark is resampled when the timbre factor is not 1";
}

}  // namespace
