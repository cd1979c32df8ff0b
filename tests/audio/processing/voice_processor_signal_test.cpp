// The voice processor on real speech: synthetic speech (espeak-ng, resampled to 16 kHz by sox) with a
// synthetic echo, with stationary noise, and at two loudness levels. What each component loses is measured
// by passing it alone through the gains the processor applied to the mixture (the processing is linear in
// the signal for given gains), leaving out the gain control, which scales every component alike.

#include "audio/processing/mdct_filterbank.h"
#include "audio/processing/voice_processor.h"
#include "tests/audio/signal_power.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Signal = std::vector<float>;
constexpr int kSignalBlock = VoiceProcessor::kBlock;

// Speech at 16 kHz as floats, empty when a tool is missing or fails.
Signal Speak(const std::string& text, const std::string& voice, int pitch) {
    zeltest::TempDir dir;
    const std::string wav = dir.file("speech.wav"), raw = dir.file("speech.f32");
    if (zeltest::RunProgram({"espeak-ng", "-v", voice, "-p", std::to_string(pitch), "-s", "150", "-w", wav, text})
            .exitCode != 0)
        return {};
    if (zeltest::RunProgram({"sox", wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-L", "-t",
                             "raw", raw})
            .exitCode != 0)
        return {};
    const std::string bytes = zeltest::ReadFile(raw);
    Signal s(bytes.size() / sizeof(float));
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
    return s;
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

// Scaled so that its mean power over the samples louder than -50 dB of its peak is `power`.
Signal Scaled(Signal s, double power) {
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    double sum = 0;
    size_t n = 0;
    for (float v : s)
        if (std::fabs(v) > peak * 0.003f) sum += double(v) * v, ++n;
    const float k = float(std::sqrt(power / (sum / std::max<size_t>(n, 1))));
    for (float& v : s) v *= k;
    return s;
}

// `s` repeated with `gap` samples of silence after each copy until `length` samples.
Signal Looped(const Signal& s, size_t gap, size_t length) {
    Signal out;
    while (out.size() < length) {
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), gap, 0.0f);
    }
    out.resize(length);
    return out;
}

// The reference 37.5 ms late through a short room response with a gentle low-pass.
Signal Echo(const Signal& ref) {
    const struct {
        int delay;
        float gain;
    } taps[] = {{600, 0.5f}, {623, 0.25f}, {657, -0.15f}, {701, 0.08f}, {760, 0.04f}, {900, -0.02f}};
    Signal out(ref.size(), 0.0f);
    for (const auto& t : taps)
        for (size_t n = t.delay; n < ref.size(); ++n) out[n] += t.gain * ref[n - t.delay];
    float state = 0;
    for (float& v : out) v = state = 0.6f * v + 0.4f * state;
    return out;
}

struct Outcome {
    Signal output;                   // what the processor gave (one block late)
    std::vector<Signal> shadows;     // each component through the suppression gains (one block late)
    std::vector<float> gains;        // gain control's gain applied to each block
    std::vector<int> voice;          // voice activity of each block
};

// Processes mic = sum of `components` against `ref`, block by block.
Outcome Process(VoiceProcessor& vp, const std::vector<Signal>& components, const Signal& ref) {
    const size_t blocks = ref.size() / kSignalBlock;
    Outcome run;
    run.output.resize(blocks * kSignalBlock);
    run.shadows.assign(components.size(), Signal(blocks * kSignalBlock));
    std::vector<AnalysisFilterbank> analysis(components.size());
    std::vector<SynthesisFilterbank> synthesis(components.size());
    for (size_t c = 0; c < components.size(); ++c) {
        analysis[c].Init(2 * kSignalBlock);
        synthesis[c].Init(2 * kSignalBlock);
    }
    for (size_t blk = 0; blk < blocks; ++blk) {
        const size_t at = blk * kSignalBlock;
        float mic[kSignalBlock], refBlock[kSignalBlock];
        for (int i = 0; i < kSignalBlock; ++i) {
            mic[i] = 0.0f;
            for (const Signal& c : components) mic[i] += c[at + i];
            refBlock[i] = ref[at + i];
        }
        run.gains.push_back(vp.GetGain());
        vp.Process(mic, refBlock);
        run.voice.push_back(vp.GetVoiceActivity());
        std::memcpy(run.output.data() + at, mic, sizeof mic);
        // The limiter's factor from the level it left: L' = kL and k = 1 / (10L + 1) give k = 1 - 10L'.
        const float limit = std::sqrt(1.0f - 10.0f * vp.GetOutputLevel());
        for (size_t c = 0; c < components.size(); ++c) {
            float x[kSignalBlock];
            std::memcpy(x, components[c].data() + at, sizeof x);
            analysis[c].Forward(x);
            for (int k = 0; k < kSignalBlock; ++k) x[k] *= refBlock[k] * limit;
            synthesis[c].Inverse(x);
            std::memcpy(run.shadows[c].data() + at, x, sizeof x);
        }
    }
    return run;
}

bool HaveTools() { return zeltest::HaveProgram("espeak-ng") && zeltest::HaveProgram("sox"); }

const char* kFarText =
    "The northern gate opens at dawn, so bring the supplies before the patrol returns to the village.";
const char* kNearText = "Cover the left flank, I will take the bridge and meet you at the tower.";

// Check of the measuring method itself: the shadows, scaled by the gain control, add up to the output.
void ExpectShadowsAddUp(const Outcome& run) {
    double err = 0, total = 0;
    for (size_t blk = 2; blk + 1 < run.gains.size(); ++blk) {
        for (int i = 0; i < kSignalBlock; ++i) {
            const size_t n = blk * kSignalBlock + i;
            double sum = 0;
            for (const Signal& s : run.shadows) sum += s[n];
            // Output block blk carries the gain of blocks blk - 1 and blk (overlap-add).
            const double g = 0.5 * (run.gains[blk - 1] + run.gains[blk]);
            err += std::pow(run.output[n] - g * sum, 2);
            total += std::pow(run.output[n], 2);
        }
    }
    EXPECT_LT(err, 1e-2 * total);
}

// Near speech of the blocks in [from, to) where the near talker talks: blocks in all, blocks with voice
// activity, and the loss of the near speech over the voiced ones in dB.
struct NearPass {
    int blocks = 0, voiced = 0;
    double loss = 0;
};

NearPass MeasureNear(const Outcome& run, const Signal& near, size_t from, size_t to) {
    NearPass r;
    double in = 0, out = 0;
    for (size_t blk = from / kSignalBlock; blk < to / kSignalBlock && blk + 1 < run.voice.size(); ++blk) {
        const double p = zeltest::MeanPower(near, blk * kSignalBlock, (blk + 1) * kSignalBlock);
        if (p < 1e-4) continue;  // pauses of the near talker
        ++r.blocks;
        if (!run.voice[blk]) continue;
        ++r.voiced;
        in += p;
        out += zeltest::MeanPower(run.shadows[1], (blk + 1) * kSignalBlock, (blk + 2) * kSignalBlock);
    }
    r.loss = Db(in / out);
    return r;
}

// Far speech alone for 10 s, then near speech alone for 6 s, then both for 8 s.
TEST(VoiceProcessorOnSpeech, SuppressesEchoAndPassesNearSpeech) {
    if (!HaveTools()) GTEST_SKIP() << "espeak-ng and sox are needed";
    const Signal far = Speak(kFarText, "en-us", 50), near = Speak(kNearText, "en-gb", 70);
    ASSERT_GT(far.size(), 16000u);
    ASSERT_GT(near.size(), 16000u);
    const size_t sec = 16000, length = 24 * sec, nearFrom = 10 * sec, bothFrom = 16 * sec;
    Signal ref = Looped(Scaled(far, 0.05), 4000, length);
    std::fill(ref.begin() + nearFrom, ref.begin() + bothFrom, 0.0f);
    const Signal echo = Echo(ref);
    Signal nearTrack(length, 0.0f);
    const Signal nearLoop = Looped(Scaled(near, 0.01), 6000, length - nearFrom);
    std::copy(nearLoop.begin(), nearLoop.end(), nearTrack.begin() + nearFrom);
    std::mt19937 rng(1);
    std::normal_distribution<float> hiss(0.0f, 1e-4f);
    Signal floorNoise(length);
    for (float& v : floorNoise) v = hiss(rng);

    VoiceProcessor vp;
    const Outcome run = Process(vp, {echo, nearTrack, floorNoise}, ref);
    ExpectShadowsAddUp(run);

    // Echo alone: the first two seconds while the estimator learns, then the rest of the far-only stretch,
    // where the voice gate stays shut on echo and leaves nothing of it.
    const double learning = Db(zeltest::MeanPower(echo, 0, 2 * sec) / zeltest::MeanPower(run.shadows[0], kSignalBlock, 2 * sec + kSignalBlock));
    const double residual = zeltest::MeanPower(run.shadows[0], 4 * sec + kSignalBlock, nearFrom + kSignalBlock);
    const double learnt =
        residual > 0 ? Db(zeltest::MeanPower(echo, 4 * sec, nearFrom) / residual) : std::numeric_limits<double>::infinity();
    // Double talk: what leaks of the echo while the gate is open for the near talker.
    const double doubleTalk = Db(zeltest::MeanPower(echo, bothFrom, length - kSignalBlock) / zeltest::MeanPower(run.shadows[0], bothFrom + kSignalBlock, length));
    const NearPass alone = MeasureNear(run, nearTrack, nearFrom, bothFrom);
    const NearPass both = MeasureNear(run, nearTrack, bothFrom, length);
    std::printf("ERLE: %.1f dB over the first 2 s, %.1f dB from 4 s to 10 s, %.1f dB in double talk\n", learning,
                learnt, doubleTalk);
    std::printf("near speech alone: voice activity in %d of %d blocks, loss %.1f dB; in double talk: %d of %d, %.1f dB\n",
                alone.voiced, alone.blocks, alone.loss, both.voiced, both.blocks, both.loss);
    EXPECT_GT(learnt, 30.0);
    EXPECT_GT(doubleTalk, 15.0);
    EXPECT_GT(learning, 10.0);
    EXPECT_GT(alone.voiced, alone.blocks * 9 / 10);
    EXPECT_LT(alone.loss, 8.0);
    EXPECT_GT(both.voiced, both.blocks * 3 / 4);
    EXPECT_LT(both.loss, 10.0);
}

TEST(VoiceProcessorOnSpeech, ReducesStationaryNoise) {
    if (!HaveTools()) GTEST_SKIP() << "espeak-ng and sox are needed";
    const Signal talk = Speak(kNearText, "en-us", 45);
    ASSERT_GT(talk.size(), 16000u);
    const size_t length = 16000 * 20;
    const Signal speech = Looped(Scaled(talk, 0.01), 8000, length);
    // Pink-ish noise 15 dB below the speech.
    std::mt19937 rng(2);
    std::normal_distribution<float> white(0.0f, 1.0f);
    Signal noise(length);
    float b0 = 0, b1 = 0;
    for (float& v : noise) {
        const float w = white(rng);
        b0 = 0.99f * b0 + 0.1f * w;
        b1 = 0.6f * b1 + 0.4f * w;
        v = b0 + b1 + 0.3f * w;
    }
    noise = Scaled(noise, 0.01 / std::pow(10.0, 1.5));
    const Signal silence(length, 0.0f);

    VoiceProcessor vp;
    const Outcome run = Process(vp, {speech, noise}, silence);
    ExpectShadowsAddUp(run);

    const size_t from = 16000 * 4;
    const double noiseLoss = Db(zeltest::MeanPower(noise, from) / zeltest::MeanPower(run.shadows[1], from + kSignalBlock));
    const double speechLoss = Db(zeltest::MeanPower(speech, from) / zeltest::MeanPower(run.shadows[0], from + kSignalBlock));
    // Within talk, where the gate is open: what the band gains alone take from the noise.
    double nIn = 0, nOut = 0;
    for (size_t blk = from / kSignalBlock; blk + 1 < run.voice.size(); ++blk) {
        if (!run.voice[blk] || zeltest::MeanPower(speech, blk * kSignalBlock, (blk + 1) * kSignalBlock) < 1e-4) continue;
        nIn += zeltest::MeanPower(noise, blk * kSignalBlock, (blk + 1) * kSignalBlock);
        nOut += zeltest::MeanPower(run.shadows[1], (blk + 1) * kSignalBlock, (blk + 2) * kSignalBlock);
    }
    const double inTalk = Db(nIn / nOut);
    std::printf("noise reduced by %.1f dB (%.1f dB within talk), speech by %.1f dB\n", noiseLoss, inTalk, speechLoss);
    EXPECT_GT(noiseLoss, 8.0);
    EXPECT_GT(noiseLoss - speechLoss, 4.0);
    EXPECT_GT(inTalk, 5.0);
    EXPECT_LT(speechLoss, 6.0);
}

TEST(VoiceProcessorOnSpeech, GainControlBringsQuietAndLoudTalkTogether) {
    if (!HaveTools()) GTEST_SKIP() << "espeak-ng and sox are needed";
    const Signal talk = Speak(kFarText, "en-us", 55);
    ASSERT_GT(talk.size(), 16000u);
    const size_t length = 16000 * 40;
    const Signal silence(length, 0.0f);
    double level[2];
    const double inputs[2] = {3e-4, 3e-2};  // 20 dB apart
    for (int i = 0; i < 2; ++i) {
        const Signal speech = Looped(Scaled(talk, inputs[i]), 8000, length);
        VoiceProcessor vp;
        const Outcome run = Process(vp, {speech}, silence);
        // Output level over the talk of the last 15 s.
        double sum = 0;
        int n = 0;
        for (size_t blk = (length - 16000 * 15) / kSignalBlock; blk + 1 < run.voice.size(); ++blk) {
            if (zeltest::MeanPower(speech, blk * kSignalBlock, (blk + 1) * kSignalBlock) < inputs[i] * 0.1) continue;
            sum += zeltest::MeanPower(run.output, (blk + 1) * kSignalBlock, (blk + 2) * kSignalBlock);
            ++n;
        }
        level[i] = sum / n;
        std::printf("input %.1f dB: gain %.1f dB, output %.1f dB\n", Db(inputs[i]), 20 * std::log10(vp.GetGain()),
                    Db(level[i]));
    }
    const double spread = Db(level[1] / level[0]);
    std::printf("20 dB of input difference leaves %.1f dB at the output\n", spread);
    EXPECT_LT(std::fabs(spread), 8.0);
}

}  // namespace
