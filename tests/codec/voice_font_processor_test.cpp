// The voice-font processor: presets and custom factors, the frame framing of Process, silence, pitch marks
// on a steady pulse train, the pitch of real speech shifted by a preset, and a long run of random and
// pathological frames.
#include "codec/voice_font_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tests/codec/spoken_sample.h"

namespace {

constexpr int kFontFrame = VoiceFontProcessor::kFrameLength;
constexpr int kLag = 336;  // output delay of the processor

// A glottal-like pulse train: a 16-sample raised-cosine pulse every `period` samples; shimmer varies the
// pulses' heights by up to that fraction, as in a sung vowel.
std::vector<float> PulseTrain(int samples, int period, float amplitude, float shimmer = 0.0f)
{
    std::vector<float> x(samples, 0.0f);
    for (int start = 0; start < samples; start += period) {
        const float height = amplitude * (1.0f + shimmer * static_cast<float>((start / period * 7919) % 13) / 13.0f);
        for (int i = 0; i < 16 && start + i < samples; ++i)
            x[start + i] = height * 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * (i + 0.5f) / 16.0f));
    }
    return x;
}

std::vector<float> ProcessAll(VoiceFontProcessor& vf, const std::vector<float>& in, bool resetFirst = true)
{
    std::vector<float> out(in.size(), 0.0f);
    for (size_t f = 0; f + 960 <= in.size(); f += 960) vf.Process(in.data() + f, out.data() + f, 960, resetFirst && f == 0);
    return out;
}

TEST(VoiceFontFactors, PresetsSetTheirFactorsAndActivity)
{
    struct Case {
        VoiceFontPreset index;
        float pitch, timbre;
        bool active;
    };
    const Case cases[] = {{1, 0.57f, 0.86f, true}, {2, 1.7f, 1.16f, true}, {3, 1.8f, 1.3f, true}, {0, 1.0f, 1.0f, false}};
    VoiceFontProcessor vf;
    EXPECT_FALSE(vf.IsActive()) << "a new processor is inactive";
    EXPECT_EQ(vf.GetCustom(), std::make_pair(1.0f, 1.0f));
    for (const Case& c : cases) {
        EXPECT_TRUE(vf.SetPreset(c.index));
        EXPECT_EQ(vf.GetCustom(), std::make_pair(c.pitch, c.timbre)) << "preset " << c.index;
        EXPECT_EQ(vf.synthesiser->pitch, c.pitch);
        EXPECT_EQ(vf.synthesiser->timbre, c.timbre);
        EXPECT_EQ(vf.IsActive(), c.active) << "preset " << c.index;
    }
    // Refused indexes leave factors and activity alone.
    ASSERT_TRUE(vf.SetPreset(2));
    for (VoiceFontPreset bad : {4u, 5u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(vf.SetPreset(bad));
        EXPECT_EQ(vf.GetCustom(), std::make_pair(1.7f, 1.16f));
        EXPECT_TRUE(vf.IsActive());
    }
}

TEST(VoiceFontFactors, CustomFactorsSetActivityAndRefuseWhatCannotBeAFactor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float pitch, timbre;
        bool accepted, active;
    };
    const Case cases[] = {
        {1.0f, 1.2f, true, true},  {1.0f, 1.0f, true, false}, {0.8f, 1.0f, true, true}, {2.0f, 0.5f, true, true},
        {nan, 1.0f, false, false}, {1.0f, nan, false, false}, {inf, 1.0f, false, false}, {1.0f, -inf, false, false},
        {0.0f, 1.0f, false, false}, {1.0f, -1.5f, false, false},
    };
    for (const Case& c : cases) {
        VoiceFontProcessor vf;
        ASSERT_TRUE(vf.SetCustom(1.3f, 0.9f));
        EXPECT_EQ(vf.SetCustom(c.pitch, c.timbre), c.accepted) << c.pitch << ", " << c.timbre;
        const auto expected = c.accepted ? std::make_pair(c.pitch, c.timbre) : std::make_pair(1.3f, 0.9f);
        EXPECT_EQ(vf.GetCustom(), expected);
        EXPECT_EQ(vf.synthesiser->pitch, expected.first);
        EXPECT_EQ(vf.synthesiser->timbre, expected.second);
        EXPECT_EQ(vf.IsActive(), c.accepted ? c.active : true);
    }
}

TEST(VoiceFontProcess, FirstFrameAfterResetIsSilentAndLaterFramesCarryTheVoice)
{
    VoiceFontProcessor vf;
    vf.SetPreset(2);
    const auto in = PulseTrain(960 * 4, 80, 0.5f);
    std::vector<float> out(in.size(), 7.0f);
    vf.Process(in.data(), out.data(), 960, true);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + kFontFrame, [](float v) { return v == 0.0f; }));
    for (size_t f = 960; f < in.size(); f += 960) vf.Process(in.data() + f, out.data() + f, 960, false);
    double energy = 0.0;
    for (size_t i = 960 * 2; i < out.size(); ++i) energy += out[i] * out[i];
    EXPECT_GT(energy, 1.0) << "the shifted voice comes out once the history has filled";
}

TEST(VoiceFontProcess, ABlockOfThreeFramesEqualsThreeSingleFrameCallsAndTheRemainderIsLeftAlone)
{
    const auto in = PulseTrain(960 * 3 + 100, 93, 0.4f);
    VoiceFontProcessor blocks, frames;
    blocks.SetPreset(3);
    frames.SetPreset(3);
    std::vector<float> a(in.size(), -5.0f), b(in.size(), -5.0f);
    blocks.Process(in.data(), a.data(), 960, true);
    blocks.Process(in.data() + 960, a.data() + 960, 960 * 2 + 100, false);
    for (int f = 0; f < 9; ++f) frames.ProcessFrame(b.data() + f * kFontFrame, in.data() + f * kFontFrame, f == 0);
    EXPECT_EQ(std::vector<float>(a.begin(), a.begin() + 9 * kFontFrame), std::vector<float>(b.begin(), b.begin() + 9 * kFontFrame));
    EXPECT_TRUE(std::all_of(a.begin() + 9 * kFontFrame, a.end(), [](float v) { return v == -5.0f; }));
    // In place gives the same output.
    VoiceFontProcessor inPlace;
    inPlace.SetPreset(3);
    std::vector<float> c(in.begin(), in.begin() + 9 * kFontFrame);
    inPlace.Process(c.data(), c.data(), 960, true);
    inPlace.Process(c.data() + 960, c.data() + 960, 1920, false);
    EXPECT_EQ(c, std::vector<float>(a.begin(), a.begin() + 9 * kFontFrame));
}

TEST(VoiceFontProcess, DigitalSilenceStaysSilentWithOnlySilenceAndGridMarks)
{
    VoiceFontProcessor vf;
    vf.SetPreset(1);
    std::vector<float> in(960 * 10, 0.0f), out(in.size(), 1.0f);
    for (size_t f = 0; f < in.size(); f += 960) {
        vf.Process(in.data() + f, out.data() + f, 960, f == 0);
        EXPECT_EQ(vf.state, 's');
        for (int k = 0; k < vf.markCount; ++k) EXPECT_TRUE(vf.types[k] == 's' || vf.types[k] == 'g') << vf.types[k];
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    // The grid keeps at most the period apart and reaches into the current frame.
    EXPECT_GE(vf.positions[vf.markCount - 1], 0);
    for (int k = 1; k < vf.markCount; ++k) {
        EXPECT_GT(vf.positions[k] - vf.positions[k - 1], 0);
        EXPECT_LE(vf.positions[k] - vf.positions[k - 1], 100);
    }
}

// A steady 200 Hz pulse train gets one mark every 80 samples. Pulses of exactly equal height never
// outgrow the last mark, so the period is confident but not locked ('B'); a vowel's small variation of
// height locks it ('P', every mark typed so, period 80).
TEST(VoiceFontMarks, SteadyPulseTrainGetsOneMarkPerPeriod)
{
    for (const float shimmer : {0.0f, 0.04f}) {
        SCOPED_TRACE(shimmer);
        VoiceFontProcessor vf;
        vf.SetPreset(2);
        const auto in = PulseTrain(kFontFrame * 30, 80, 0.5f, shimmer);
        std::vector<float> out(kFontFrame);
        int spacings = 0;
        for (int f = 0; f < 30; ++f) {
            vf.ProcessFrame(out.data(), in.data() + f * kFontFrame, f == 0);
            if (f < 10) continue;
            EXPECT_EQ(vf.state, shimmer > 0.0f ? 'P' : 'B') << "frame " << f;
            if (shimmer > 0.0f) {
                EXPECT_EQ(vf.period, 80) << "frame " << f;
            }
            ASSERT_GE(vf.markCount, 2);
            for (int k = 1; k < vf.markCount; ++k, ++spacings) {
                EXPECT_NEAR(vf.positions[k] - vf.positions[k - 1], 80, 2) << "frame " << f << " mark " << k;
                if (shimmer > 0.0f) {
                    EXPECT_EQ(vf.types[k], 'P');
                }
            }
            EXPECT_GE(vf.positions[vf.markCount - 1], kFontFrame - 80) << "the marks reach the end of the frame";
        }
        EXPECT_GT(spacings, 150);
    }
}

std::vector<std::pair<int32_t, char>> Marks(const VoiceFontProcessor& vf)
{
    std::vector<std::pair<int32_t, char>> marks;
    for (int k = 0; k < vf.markCount; ++k) marks.emplace_back(vf.positions[k], vf.types[k]);
    return marks;
}

// The end of a frame over silent history: fillers split gaps longer than 320 samples, and a frame
// without a mark of its own gets a grid at the last spacing (at least the period, at most 320).
TEST(VoiceFontMarks, FillersAndTheEndOfFrameGrid)
{
    using M = std::vector<std::pair<int32_t, char>>;
    struct Case {
        M before;
        M after;
    };
    const Case cases[] = {
        {{{-600, 's'}, {100, 'P'}}, {{-600, 's'}, {-367, 'f'}, {-134, 'f'}, {100, 'P'}}},
        {{{-400, 's'}, {-50, 's'}}, {{-400, 's'}, {-225, 'f'}, {-50, 's'}, {125, 'g'}, {300, 'g'}}},
        {{{-130, 's'}, {-90, 's'}}, {{-130, 's'}, {-90, 's'}, {10, 'g'}, {110, 'g'}, {210, 'g'}, {310, 'g'}}},
        {{{-620, 's'}, {-319, 's'}}, {{-620, 's'}, {-319, 's'}, {-18, 'g'}, {283, 'g'}}},
    };
    for (const Case& c : cases) {
        VoiceFontProcessor vf;
        vf.markCount = 0;
        for (const auto& [p, t] : c.before) {
            vf.positions[vf.markCount] = p;
            vf.types[vf.markCount++] = t;
        }
        vf.state = 'P';
        vf.PlaceMarks();  // no candidates: silence
        EXPECT_EQ(Marks(vf), c.after);
        EXPECT_EQ(vf.state, 's');
    }
}

TEST(VoiceFontMarks, OnlyTheFirstHundredCandidatesOfAFrameAreExamined)
{
    // Silent history: every candidate is a silence point, and a silence mark falls due every period.
    VoiceFontProcessor vf;
    for (int p = 0; p < 300; p += 2) vf.tracker->allCandidates.PushBack(p, 0.1f);
    vf.PlaceMarks();
    const auto marks = Marks(vf);
    ASSERT_EQ(marks.size(), 8u);
    EXPECT_EQ(marks[6], std::make_pair(98, 's'));
    EXPECT_EQ(marks[7], std::make_pair(198, 's')) << "the candidate at 298 is the 150th and is not looked at";
}

// Fundamental of a window by normalised autocorrelation over 40 to 800 Hz: the shortest lag whose
// correlation comes within 10 % of the best, so that a strong period twice as long is not taken.
struct PitchEstimate {
    double f0;
    double strength;
};

PitchEstimate EstimatePitch(const float* x, int length)
{
    constexpr int kMinLag = 20, kMaxLag = 400;
    std::vector<double> r(kMaxLag + 1, 0.0);
    double best = 0.0;
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i + lag < length; ++i) {
            xy += double{x[i]} * x[i + lag];
            xx += double{x[i]} * x[i];
            yy += double{x[i + lag]} * x[i + lag];
        }
        r[lag] = xy / std::sqrt(xx * yy + 1e-30);
        best = std::max(best, r[lag]);
    }
    for (int lag = kMinLag + 1; lag < kMaxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return {16000.0 / lag, best};
    return {0.0, best};
}

// The fundamental of every voiced window of spoken speech, before and after the voice font (aligned by
// its delay), by autocorrelation; the median ratio must be the preset's pitch factor within 5 %, and most
// windows within 8 % of it.
TEST(VoiceFontSpeech, PitchOfSpokenSpeechMovesByThePresetFactor)
{
    if (!zeltest::HaveProgram("espeak-ng") || !zeltest::HaveProgram("sox")) GTEST_SKIP() << "espeak-ng or sox missing";
    const auto speech = codectest::SpokenSample(
        "Away we go along the valley, over rolling meadows, while the evening light is falling on the river.");
    ASSERT_GT(speech.size(), 16000u * 2);

    constexpr int kWindow = 960;
    double loudest = 0.0;
    for (size_t s = 0; s + kWindow <= speech.size(); s += kWindow / 2) {
        double e = 0.0;
        for (int i = 0; i < kWindow; ++i) e += speech[s + i] * speech[s + i];
        loudest = std::max(loudest, e);
    }
    for (const VoiceFontPreset preset : {2u, 1u, 3u}) {
        VoiceFontProcessor vf;
        ASSERT_TRUE(vf.SetPreset(preset));
        const float factor = vf.GetCustom().first;
        const auto out = ProcessAll(vf, speech);
        std::vector<double> ratios;
        for (size_t s = 960; s + kLag + kWindow <= out.size(); s += kWindow / 2) {
            double e = 0.0;
            for (int i = 0; i < kWindow; ++i) e += speech[s + i] * speech[s + i];
            if (e < loudest * 0.03) continue;
            const PitchEstimate before = EstimatePitch(speech.data() + s, kWindow);
            const PitchEstimate after = EstimatePitch(out.data() + s + kLag, kWindow);
            if (before.strength < 0.8 || before.f0 == 0.0 || after.f0 == 0.0) continue;
            ratios.push_back(after.f0 / before.f0);
        }
        ASSERT_GE(ratios.size(), 20u) << "enough voiced windows";
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        const long near = std::count_if(ratios.begin(), ratios.end(), [&](double r) { return std::fabs(r / factor - 1.0) < 0.08; });
        std::printf("preset %u: voiced windows %zu, median pitch ratio %.3f, within 8 %% of %.2f: %ld\n", preset,
                    ratios.size(), median, factor, near);
        EXPECT_NEAR(median, factor, factor * 0.05) << "preset " << preset;
        EXPECT_GE(near * 10, static_cast<long>(ratios.size()) * 6) << "preset " << preset;
    }
}

TEST(VoiceFontRobustness, RandomAndPathologicalFramesEndWithFiniteOutput)
{
    // A few seconds, under the sanitizers too.
    const int frames = 100000;
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<int> where(0, kFontFrame - 1);
    VoiceFontProcessor vf;
    const std::pair<float, float> factors[] = {{1.7f, 1.16f}, {0.57f, 0.86f}, {1.8f, 1.3f}, {0.5f, 2.0f}, {2.0f, 0.5f}};
    std::vector<float> in(kFontFrame), out(kFontFrame);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int period = 80;
    for (int f = 0; f < frames; ++f) {
        if (f % 500 == 0) vf.SetCustom(factors[(f / 500) % 5].first, factors[(f / 500) % 5].second);
        switch (kind(random)) {
        case 0: std::fill(in.begin(), in.end(), 0.0f); break;                               // silence
        case 1: std::fill(in.begin(), in.end(), 0.0f); in[where(random)] = 1.0f; break;      // a click
        case 2: for (float& v : in) v = uniform(random) < 0 ? -1.0f : 1.0f; break;          // full-scale noise
        case 3: for (float& v : in) v = uniform(random); break;                             // noise
        case 4: for (float& v : in) v = uniform(random) > 0.9f ? nan : uniform(random); break;  // NaN among noise
        case 5: std::fill(in.begin(), in.end(), std::numeric_limits<float>::infinity()); break;
        case 6: {                                                                           // a gliding voice
            period = std::clamp(period + static_cast<int>(uniform(random) * 10), 30, 350);
            for (int i = 0; i < kFontFrame; ++i) in[i] = std::sin(2.0f * std::numbers::pi_v<float> * ((f * kFontFrame + i) % period) / period);
            break;
        }
        default: std::fill(in.begin(), in.end(), uniform(random)); break;                   // a constant
        }
        vf.ProcessFrame(out.data(), in.data(), f % 1000 == 0);
        for (int i = 0; i < kFontFrame; ++i) ASSERT_TRUE(std::isfinite(out[i])) << "frame " << f << " sample " << i;
        ASSERT_GE(vf.markCount, 1);
        ASSERT_LE(vf.markCount, VoiceFontProcessor::kMaxMarks);
        ASSERT_GE(vf.period, 1);
    }
}

}  // namespace
