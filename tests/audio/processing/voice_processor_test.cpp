/*
 * Drives VoiceProcessor one block at a time and checks it against three kinds of expectation: the
 * double-precision VoiceModel fed the same blocks, hand-worked figures, and decision rules
 * replayed from the processor's own state. Process works in place, so after each call the mic
 * buffer holds the output block and the ref buffer holds the gain of each coefficient, which is
 * why the tests copy blocks before passing them. Each test builds its own processor, so state
 * never leaks between tests. MakeScene gives repeatable echo, double-talk and noise material, and
 * the last tests cover the audio log recorders filed under a lane id.
 */
#include "audio/processing/voice_processor.h"

#include "audio/files/audio_log_recorder.h"
#include "foundation/memory_file.h"
#include "tests/audio/processing/voice_processor_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using zeltest::VoiceModel;
using Block = std::vector<float>;
constexpr int kProcessorBlock = VoiceProcessor::kBlock;

Block Constant(float v) { return Block(kProcessorBlock, v); }

// Alternating +-a: every sample has magnitude a.
Block Square(float a) {
    Block b(kProcessorBlock);
    for (int i = 0; i < kProcessorBlock; ++i) b[i] = (i & 1) ? -a : a;
    return b;
}

// A deterministic scene: low noise, then a far talker heard as echo, then a near talker over it, then quiet.
struct Scene {
    // Entry blk of mic and of ref covers the same kProcessorBlock samples of time.
    std::vector<Block> mic, ref;
};

Scene MakeScene(int blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    Scene s;
    // The 400 leading zeros let the echo taps reach back 75 samples even in block 0 without
    // leaving the vector.
    std::vector<float> refStream(size_t(blocks) * kProcessorBlock + 400, 0.0f);
    for (size_t n = 400; n < refStream.size(); ++n) {
        const int block = int((n - 400) / kProcessorBlock);
        // The far talker speaks only in blocks 30 to 119, in alternating 7-block stretches: block
        // 30 gives 30/7 = 4, which is even, so it talks; block 35 gives 5, so it is silent until
        // block 42.
        const bool farTalks = block >= 30 && block < 120 && (block / 7) % 2 == 0;
        // The sine factor swings between 0.1 and 1.1, so the noise has a slowly varying loudness,
        // as speech does.
        refStream[n] = farTalks ? 0.15f * noise(rng) * float(std::sin(n * 0.013) * 0.5 + 0.6) : 0.0f;
    }
    for (int blk = 0; blk < blocks; ++blk) {
        Block mic(kProcessorBlock), ref(kProcessorBlock);
        for (int i = 0; i < kProcessorBlock; ++i) {
            // The same 400-sample offset lines mic sample n up with refStream, so n - 75 stays at
            // or above 325.
            const size_t n = size_t(blk) * kProcessorBlock + i + 400;
            ref[i] = refStream[n];
            // Echo: the reference 3 ms late, through a short decaying response.
            const float echo = 0.4f * refStream[n - 48] + 0.2f * refStream[n - 60] + 0.1f * refStream[n - 75];
            float near = 0.0f;
            // The near talker speaks in blocks 80 to 129, in 5-block stretches, for example 80 to
            // 84 on and 85 to 89 off, so part of it overlaps the far talker and gives double talk.
            if (blk >= 80 && blk < 130 && (blk / 5) % 2 == 0) {
                const double t = double(n) / 16000.0;
                // The pitch changes every block, between 110 and 170 Hz, and 12 harmonics with
                // amplitude 0.08/h give a voiced, speech-like spectrum.
                const double f0 = 140.0 + 30.0 * std::sin(blk * 0.7);
                for (int h = 1; h <= 12; ++h) near += float(0.08 / h * std::sin(2 * M_PI * f0 * h * t + h));
            }
            // One generator feeds both the reference draws above and this floor noise, so the seed
            // alone fixes the whole scene.
            mic[i] = echo + near + 0.002f * noise(rng);
        }
        s.mic.push_back(mic);
        s.ref.push_back(ref);
    }
    return s;
}

// Field by field (the record has padding).
bool SameState(const VoiceProcessorState& a, const VoiceProcessorState& b) {
    // Floats are compared exactly, and a field left out of this list is not compared by the tests
    // that call it.
    return a.smoothedPower == b.smoothedPower && a.previousPower == b.previousPower && a.noiseFloor == b.noiseFloor &&
           a.echoPower == b.echoPower && a.hangover == b.hangover && a.voiceRun == b.voiceRun &&
           a.quietReferenceRun == b.quietReferenceRun && a.adaptationCountdown == b.adaptationCountdown &&
           a.startAdaptation == b.startAdaptation && a.voiceLevel == b.voiceLevel && a.noiseLevel == b.noiseLevel &&
           a.echoLevel == b.echoLevel && a.inputLevel == b.inputLevel && a.outputLevel == b.outputLevel &&
           a.referenceLevel == b.referenceLevel && a.gain == b.gain && a.requestHold == b.requestHold &&
           a.volumeRequest == b.volumeRequest && a.clipIndicator == b.clipIndicator && a.voiceScore == b.voiceScore &&
           a.voiceTracker == b.voiceTracker && a.fluxContrast == b.fluxContrast && a.contrastRun == b.contrastRun &&
           a.spectralFlux == b.spectralFlux && a.fluxFloor == b.fluxFloor && a.fastFlux == b.fastFlux &&
           a.fluxFloorSet == b.fluxFloorSet;
}

// The 1e-9 floor keeps a zero reference value from dividing by zero; near zero the result is then
// close to the absolute difference over 1e-9.
double Relative(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-9); }

// The processor against the double model on a whole scene, block by block.
TEST(VoiceProcessor, FollowsTheDoubleModelThroughEchoNoiseAndTalk) {
    VoiceProcessor vp;
    VoiceModel model;
    const Scene scene = MakeScene(150, 7);
    bool sawVoice = false, sawAdaptation = false;
    for (size_t blk = 0; blk < scene.mic.size(); ++blk) {
        SCOPED_TRACE("block " + std::to_string(blk));
        // These are copies because Process overwrites them, while the model gets the untouched
        // scene blocks.
        Block mic = scene.mic[blk], ref = scene.ref[blk];
        std::vector<double> gains;
        // The model returns its output samples and fills `gains` with one gain per coefficient, to
        // be compared with what the processor writes back into ref.
        const std::vector<double> want = model.Process(scene.mic[blk], scene.ref[blk], &gains);
        vp.Process(mic.data(), ref.data());
        const VoiceProcessorState& s = vp.GetState();
        // Counters and requests must match exactly; the continuous values below get relative
        // tolerances.
        ASSERT_EQ(s.hangover, model.hangover);
        ASSERT_EQ(s.voiceRun, model.voiceRun);
        ASSERT_EQ(s.quietReferenceRun, model.quietRefRun);
        ASSERT_EQ(s.adaptationCountdown, model.countdown);
        ASSERT_EQ(s.volumeRequest, model.request);
        ASSERT_EQ(s.contrastRun, model.contrastRun);
        EXPECT_LT(Relative(s.gain, model.gain), 1e-5);
        EXPECT_LT(Relative(s.voiceScore, model.score), 1e-3);
        for (auto [got, wanted] : {std::pair{s.inputLevel, model.inLevel}, {s.referenceLevel, model.refLevel},
                                   {s.outputLevel, model.outLevel}, {s.noiseLevel, model.noiseLevel},
                                   {s.echoLevel, model.echoLevel}, {s.voiceLevel, model.voiceLevel},
                                   {s.spectralFlux, model.flux}, {s.fastFlux, model.fastFlux}}) {
            // The allowed error is 0.2 % of the model's value, plus a tiny absolute term for
            // values near zero.
            EXPECT_NEAR(got, wanted, 2e-3 * std::fabs(wanted) + 1e-9);
        }
        for (int b = 0; b < kVoiceBands; ++b) {
            EXPECT_NEAR(s.noiseFloor[b], model.N[b], 2e-3 * model.N[b] + 1e-12);
            EXPECT_NEAR(s.echoPower[b], model.E[b], 2e-3 * model.E[b] + 1e-9);
            // The weights are compared band by band and tap by tap, up to VoiceModel::kTaps.
            for (int m = 0; m < VoiceModel::kTaps; ++m)
                EXPECT_NEAR(vp.GetEchoEstimator().GetWeights(b)[m], model.weights[b][m], 2e-3 * model.weights[b][m] + 1e-6);
        }
        // The sample tolerance scales with the block's peak, so quiet samples in a loud block are
        // not held to more than float precision can give.
        double peak = 0;
        for (double v : want) peak = std::max(peak, std::fabs(v));
        for (int i = 0; i < kProcessorBlock; ++i) {
            ASSERT_NEAR(mic[i], want[i], 1e-3 * peak + 1e-6) << "sample " << i;
            ASSERT_NEAR(ref[i], gains[i], 1e-4) << "gain of coefficient " << i;
        }
        // These flags make sure the scene really opened the gate and granted adaptation; without
        // them the checks above could pass on a scene that never left the idle state.
        sawVoice |= s.hangover > 0;
        sawAdaptation |= s.adaptationCountdown > 0;
    }
    EXPECT_TRUE(sawVoice);
    EXPECT_TRUE(sawAdaptation);
}

TEST(VoiceProcessor, StartsFromTheDefaultState) {
    VoiceProcessor vp;
    const VoiceProcessorState& s = vp.GetState();
    for (int b = 0; b < kVoiceBands; ++b) {
        // The power trackers start at 1, with the noise floor a tenth of them and no echo power.
        EXPECT_EQ(s.smoothedPower[b], 1.0f);
        EXPECT_EQ(s.previousPower[b], 1.0f);
        EXPECT_EQ(s.noiseFloor[b], 0.1f);
        EXPECT_EQ(s.echoPower[b], 0.0f);
    }
    EXPECT_EQ(s.noiseLevel, 1e-7f);
    EXPECT_EQ(s.echoLevel, 1e-7f);
    EXPECT_EQ(s.voiceLevel, 0.005f);
    EXPECT_EQ(s.voiceTracker, 0.005f);
    EXPECT_EQ(s.gain, 4.0f);
    EXPECT_EQ(s.startAdaptation, 50);
    // The six counters are checked together through their sum.
    EXPECT_EQ(s.hangover + s.voiceRun + s.quietReferenceRun + s.adaptationCountdown + s.requestHold + s.volumeRequest, 0);
    EXPECT_FALSE(s.fluxFloorSet);
    EXPECT_TRUE(vp.GetEchoSuppression());
    EXPECT_TRUE(vp.GetGainControl());
    EXPECT_FALSE(vp.IsAudioLogging());
    EXPECT_EQ(vp.GetLaneId(), 0u);
    EXPECT_EQ(vp.GetEchoEstimator().GetHistoryIndex(), 0);
    EXPECT_FALSE(vp.GetEchoEstimator().IsEstimateValid());
}

// Clip indicator and requests, against the worked figures and the model.
TEST(VoiceProcessor, ClipDetectionLowersTheVolumeEveryOtherBlock) {
    struct Step {
        float amplitude;
        float indicator;
        int request;
    };
    // Three clipped blocks pass 0.8 (0.46, 0.708, 0.842); the hold lets a request through every other block.
    const Step steps[] = {{0.99f, 0.46f, 0},     {0.99f, 0.7084f, 0},   {0.99f, 0.84254f, -1}, {0.99f, 0.91497f, 0},
                          {0.99f, 0.95409f, -1}, {0.97f, 0.51521f, 0}, {0.97f, 0.27821f, 0}};
    // Each step below runs the processor and the model on the same block, so the worked figures,
    // the processor and the model are all compared with one another.
    VoiceProcessor vp;
    VoiceModel model;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.indicator);
        // Square gives every sample the same magnitude, and the silent reference rules out any
        // echo path.
        Block mic = Square(step.amplitude), ref = Constant(0.0f);
        model.Process(mic, ref);
        vp.Process(mic.data(), ref.data());
        // The indicator is checked against the rounded worked figure and, more tightly, against
        // the model.
        EXPECT_NEAR(vp.GetState().clipIndicator, step.indicator, 1e-4);
        EXPECT_NEAR(vp.GetState().clipIndicator, model.clip, 1e-6);
        // Requests come on the third and fifth steps; when the amplitude drops to 0.97 the
        // indicator falls from 0.95409 to 0.51521 and then to 0.27821, and no request follows.
        EXPECT_EQ(vp.GetVolumeRequest(), step.request);
        EXPECT_EQ(model.request, step.request);
    }
}

TEST(VoiceProcessor, QuietInputAtFullGainAsksForMoreVolumeOnce) {
    VoiceProcessor vp;
    VoiceModel model;
    // The gain is started at the ceiling of 40 that GainStaysWithinItsRange checks, and the model
    // gets the same start.
    vp.MutableState().gain = 40.0f;
    vp.MutableState().voiceLevel = 0.004f;
    model.gain = 40.0;
    model.voiceLevel = 0.004;
    std::vector<int> requests;
    std::vector<float> gains;
    for (int blk = 0; blk < 10; ++blk) {
        Block mic = Constant(0.0f), ref = Constant(0.0f);
        model.Process(mic, ref);
        vp.Process(mic.data(), ref.data());
        requests.push_back(vp.GetVolumeRequest());
        gains.push_back(vp.GetGain());
        EXPECT_EQ(vp.GetVolumeRequest(), model.request) << blk;
        EXPECT_NEAR(vp.GetGain(), model.gain, 1e-4) << blk;
    }
    EXPECT_NEAR(gains[0], 38.38f, 1e-4);  // 40 x 1.01 x 0.95
    EXPECT_EQ(requests[0], 1);
    // It climbs by 1 % a block back to the ceiling, and asks again only once it is there.
    size_t back = 1;
    // 38.38 × 1.01^4 is about 39.94 and × 1.01^5 about 40.34, so about five blocks after the first
    // the gain sits at 40; every block before that must carry no request.
    while (back < gains.size() && gains[back - 1] < 40.0f) {
        EXPECT_EQ(requests[back], 0) << back;
        ++back;
    }
    // This guards that the gain reaches the ceiling within the ten blocks, so the request check
    // after it is reached.
    ASSERT_LT(back, gains.size());
    EXPECT_EQ(gains[back - 1], 40.0f);
    EXPECT_EQ(requests[back], 1);
}

TEST(VoiceProcessor, GainChangeRescalesEveryTrackerAndWeight) {
    VoiceProcessor vp;
    Scene scene = MakeScene(60, 3);
    for (int blk = 0; blk < 60; ++blk) vp.Process(scene.mic[blk].data(), scene.ref[blk].data());
    const VoiceProcessorState before = vp.GetState();
    std::vector<float> weights;
    for (int b = 0; b < kVoiceBands; ++b)
        weights.insert(weights.end(), vp.GetEchoEstimator().GetWeights(b), vp.GetEchoEstimator().GetWeights(b) + 10);

    // Rescaling from a gain to the same gain must leave every field as it was.
    vp.RescaleLevels(4.0f, 4.0f);
    EXPECT_TRUE(SameState(before, vp.GetState()));

    vp.RescaleLevels(4.0f, 4.04f);
    // The trackers hold powers, so a 1 % change of gain scales them by the square, 1.01² = 1.0201.
    const float x = (4.04f / 4.0f) * (4.04f / 4.0f);
    EXPECT_NEAR(x, 1.0201f, 1e-6);
    const VoiceProcessorState& s = vp.GetState();
    for (auto [after, was] : {std::pair{s.voiceLevel, before.voiceLevel}, {s.voiceTracker, before.voiceTracker},
                              {s.noiseLevel, before.noiseLevel}, {s.echoLevel, before.echoLevel}})
        EXPECT_EQ(after, was * x);
    for (int b = 0; b < kVoiceBands; ++b) {
        EXPECT_EQ(s.smoothedPower[b], before.smoothedPower[b] * x);
        EXPECT_EQ(s.previousPower[b], before.previousPower[b] * x);
        EXPECT_EQ(s.noiseFloor[b], before.noiseFloor[b] * x);
        EXPECT_EQ(s.echoPower[b], before.echoPower[b] * x);
        for (int m = 0; m < 10; ++m) EXPECT_EQ(vp.GetEchoEstimator().GetWeights(b)[m], weights[b * 10 + m] * x);
    }
    // Levels read outside, the reference history and the gain itself are not trackers.
    EXPECT_EQ(s.gain, before.gain);
    EXPECT_EQ(s.inputLevel, before.inputLevel);
}

TEST(VoiceProcessor, GainStaysWithinItsRange) {
    // The amplitudes run from pure silence to 100; with a standard deviation of 100, many noise
    // samples go past the ±100 input clamp.
    for (float amplitude : {0.0f, 1e-6f, 0.5f, 100.0f}) {
        VoiceProcessor vp;
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, amplitude);
        for (int blk = 0; blk < 400; ++blk) {
            Block mic(kProcessorBlock), ref = Constant(0.0f);
            // Blocks 0 to 19 are silent, 20 to 39 noisy, and so on, so the gain is driven both up
            // and down many times over 400 blocks.
            for (float& v : mic) v = (blk / 20) % 2 ? noise(rng) : 0.0f;
            vp.Process(mic.data(), ref.data());
            ASSERT_GE(vp.GetGain(), 0.1f) << amplitude;
            ASSERT_LE(vp.GetGain(), 40.0f) << amplitude;
        }
    }
}

// A burst of sound after silence opens the gate; ten quiet blocks close it, one at a time.
TEST(VoiceProcessor, HangoverCountsDownThroughQuietBlocks) {
    VoiceProcessor vp;
    VoiceModel model;
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<int> hangovers, runs;
    for (int blk = 0; blk < 20; ++blk) {
        Block mic(kProcessorBlock), ref = Constant(0.0f);
        // The noise bursts come only in blocks 2, 3 and 4.
        for (float& v : mic) v = (blk >= 2 && blk < 5) ? noise(rng) : 0.0f;
        model.Process(mic, ref);
        vp.Process(mic.data(), ref.data());
        hangovers.push_back(vp.GetHangover());
        runs.push_back(vp.GetState().voiceRun);
        EXPECT_EQ(vp.GetHangover(), model.hangover);
        EXPECT_EQ(vp.GetState().voiceRun, model.voiceRun);
    }
    // Blocks 2 to 4 are loud; the analysis carries block 4 into block 5, which still scores as voice.
    const std::vector<int> wantHangover = {0, 0, 10, 10, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0};
    // The run counts every block from the opening at block 2 through block 15 and drops to 0 at
    // block 16, one block after the hangover has run out.
    const std::vector<int> wantRun = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0};
    EXPECT_EQ(hangovers, wantHangover);
    EXPECT_EQ(runs, wantRun);
}

// The decisions of every block of a long scene, replayed from its own voice score and levels.
TEST(VoiceProcessor, VoiceAndAdaptationDecisionsFollowTheirRules) {
    VoiceProcessor vp;
    const Scene scene = MakeScene(150, 11);
    int branches[4] = {};
    for (size_t blk = 0; blk < scene.mic.size(); ++blk) {
        // A fresh rule model per block, seeded with the counters from before the block, so the
        // replay depends only on the rules and not on the model's own history.
        VoiceModel rule;
        const VoiceProcessorState was = vp.GetState();
        rule.hangover = was.hangover;
        rule.voiceRun = was.voiceRun;
        rule.quietRefRun = was.quietReferenceRun;
        rule.countdown = was.adaptationCountdown;
        rule.startAdaptation = was.startAdaptation;
        // At block 100 the restart is done on the processor and mirrored in the rule, which then
        // expects a fresh start value of 50.
        if (blk == 100) {
            vp.RestartEchoAdaptation();
            rule.startAdaptation = 50;
        }
        Block mic = scene.mic[blk], ref = scene.ref[blk];
        vp.Process(mic.data(), ref.data());
        const VoiceProcessorState& s = vp.GetState();
        // The rules are fed the processor's own score and reference level, which tests the
        // decision logic apart from the analysis that produced them.
        rule.score = s.voiceScore;
        rule.refLevel = s.referenceLevel;
        rule.Voice();
        rule.Adaptation();
        SCOPED_TRACE("block " + std::to_string(blk));
        EXPECT_EQ(s.hangover, rule.hangover);
        EXPECT_EQ(s.voiceRun, rule.voiceRun);
        EXPECT_EQ(s.quietReferenceRun, rule.quietRefRun);
        EXPECT_EQ(s.adaptationCountdown, rule.countdown);
        EXPECT_EQ(s.startAdaptation, rule.startAdaptation);
        // Branch 0 is a score above 3.8; for lower scores, branch 3 is a block that started with
        // the gate shut, branch 1 a score above 2.4 during hangover, and branch 2 a lower one
        // during hangover.
        branches[s.voiceScore > 3.8f ? 0 : was.hangover == 0 ? 3 : s.voiceScore > 2.4f ? 1 : 2]++;
    }
    // Every branch must have been taken at least once, or the scene did not test that rule.
    for (int count : branches) EXPECT_GT(count, 0);
}

TEST(VoiceProcessor, AdaptationIsGrantedWhenTheReferenceWakes) {
    VoiceProcessor vp;
    std::mt19937 rng(2);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    auto run = [&](bool active) {
        Block mic = Constant(0.0f), ref(kProcessorBlock);
        // Only the reference moves; the microphone stays silent, so nobody is ever talking near.
        for (float& v : ref) v = active ? noise(rng) : 0.0f;
        vp.Process(mic.data(), ref.data());
        return vp.GetState().adaptationCountdown;
    };
    EXPECT_EQ(run(false), 0);
    EXPECT_EQ(run(true), 49);  // 50 granted, one used by this block
    // The start value is used up by the first active block.
    EXPECT_EQ(vp.GetState().startAdaptation, 0);
    // 60 more active blocks are more than the 49 left, so the countdown must reach 0.
    for (int i = 0; i < 60; ++i) run(true);
    EXPECT_EQ(vp.GetState().adaptationCountdown, 0);
    // A second of silent reference with nobody talking near: 15 more when it wakes. The first silent block
    // still carries the last active hop through the analysis window, so it counts as active.
    for (int i = 0; i < 51; ++i) run(false);
    EXPECT_EQ(vp.GetState().quietReferenceRun, 50);
    // 15 granted when the reference wakes after 50 quiet blocks, less the one used by this block.
    EXPECT_EQ(run(true), 14);
    // The countdown keeps falling in blocks where the reference is quiet.
    EXPECT_EQ(run(false), 13);
    EXPECT_EQ(run(false), 12);
    // A restart grants 50 again at the next active block, not before.
    vp.RestartEchoAdaptation();
    // A restart only sets the start value; this quiet block still just counts down from 12 to 11.
    EXPECT_EQ(run(false), 11);
    EXPECT_EQ(vp.GetState().startAdaptation, 50);
    EXPECT_EQ(run(true), 49);
}

TEST(VoiceProcessor, OutputsSilenceUntilVoiceFirstOpensTheGate) {
    VoiceProcessor vp;
    std::mt19937 rng(9);
    std::normal_distribution<float> hum(0.0f, 0.01f);
    bool opened = false;
    for (int blk = 0; blk < 40 && !opened; ++blk) {
        Block mic(kProcessorBlock), ref = Constant(0.0f);
        // Steady noise: its score stays low once the noise floor has caught up with it.
        for (float& v : mic) v = blk < 30 ? hum(rng) : 20.0f * hum(rng);
        vp.Process(mic.data(), ref.data());
        if (vp.GetState().voiceScore > 3.8f) {
            opened = true;
            break;
        }
        // While the gate is shut, both the output and every coefficient gain are exactly 0.
        for (int i = 0; i < kProcessorBlock; ++i) ASSERT_EQ(mic[i], 0.0f) << "block " << blk;
        for (int i = 0; i < kProcessorBlock; ++i) ASSERT_EQ(ref[i], 0.0f) << "gain of coefficient " << i;
    }
    ASSERT_TRUE(opened);
    // Opening the gate sets the hangover to its full 10.
    EXPECT_EQ(vp.GetHangover(), 10);
}

TEST(VoiceProcessor, NothingBelowThreeBinsPasses) {
    VoiceProcessor vp;
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int blk = 0; blk < 5; ++blk) {
        Block mic(kProcessorBlock), ref = Constant(0.0f);
        // Loud noise from the first block keeps the gate open, as the assertion below checks, so
        // any zero gain comes from the band layout and not from the gate.
        for (float& v : mic) v = noise(rng);
        vp.Process(mic.data(), ref.data());
        ASSERT_GT(vp.GetHangover(), 0);
        // Coefficients 0 to 2 always get gain 0, while coefficient 3 passes.
        EXPECT_EQ(ref[0], 0.0f);
        EXPECT_EQ(ref[1], 0.0f);
        EXPECT_EQ(ref[2], 0.0f);
        EXPECT_GT(ref[3], 0.0f);
    }
}

TEST(VoiceProcessor, NoiseFloorFallsHalfwayAndRisesByTwoAndAHalfPercent) {
    VoiceProcessor vp;
    // With echo suppression off the echo power stays 0, so the floors are compared with the
    // smoothed power alone.
    vp.SetEchoSuppression(false);
    std::mt19937 rng(6);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    Block mic(kProcessorBlock), ref = Constant(0.0f);
    for (float& v : mic) v = noise(rng);
    // Loud input: every floor (above the zero echo power) rises by 2.5 % and stays below the smoothed power.
    vp.MutableState().noiseFloor.fill(1e-6f);
    vp.Process(mic.data(), ref.data());
    // The equality is exact: the rise is one multiplication by 1.025.
    for (int b = 0; b < kVoiceBands; ++b) EXPECT_EQ(vp.GetState().noiseFloor[b], 1e-6f * 1.025f) << b;
    // Floors above the smoothed power fall halfway to it, after their rise.
    vp.MutableState().noiseFloor.fill(1e4f);
    Block zero = Constant(0.0f), zeroRef = Constant(0.0f);
    // A zero block makes the smoothed power decay, but it stays far below the forced floor of 1e4,
    // as the assertion inside the loop checks.
    vp.Process(zero.data(), zeroRef.data());
    for (int b = 0; b < kVoiceBands; ++b) {
        const float smoothed = vp.GetState().smoothedPower[b];
        ASSERT_LT(smoothed, 1e4f);
        EXPECT_EQ(vp.GetState().noiseFloor[b], 0.5f * (1e4f * 1.025f) + 0.5f * smoothed) << b;
    }
}

TEST(VoiceProcessor, EchoSuppressionOffLeavesTheEstimatorAlone) {
    VoiceProcessor vp;
    const Scene scene = MakeScene(60, 8);
    // Temporary copies are passed because Process writes into its buffers.
    for (int blk = 0; blk < 40; ++blk) vp.Process(Block(scene.mic[blk]).data(), Block(scene.ref[blk]).data());
    // Gain changes rescale the weights; hold the gain still to see that nothing else moves them.
    vp.SetGainControl(false);
    const EchoEstimator& echo = vp.GetEchoEstimator();
    const int index = echo.GetHistoryIndex();
    // The weights of every band are read as one run starting at band 0's pointer, kVoiceBands × 10
    // values in all.
    const std::vector<float> weights(echo.GetWeights(0), echo.GetWeights(0) + kVoiceBands * 10);
    vp.SetEchoSuppression(false);
    VoiceModel noiseOnly;  // the gains then depend on noise alone
    for (int blk = 40; blk < 60; ++blk) {
        Block mic = scene.mic[blk], ref = scene.ref[blk];
        vp.Process(mic.data(), ref.data());
        // With suppression off, no echo power is estimated and neither the history index nor the
        // weights move.
        for (float e : vp.GetState().echoPower) EXPECT_EQ(e, 0.0f);
        EXPECT_EQ(echo.GetHistoryIndex(), index);
        EXPECT_EQ(std::vector<float>(echo.GetWeights(0), echo.GetWeights(0) + kVoiceBands * 10), weights);
        const VoiceProcessorState& s = vp.GetState();
        // The gate factor is indexed by the hangover: 0 when shut, a ramp, then full from 8 up to
        // 10.
        double gate[11] = {0, 0.05, 0.15, 0.3, 0.5, 0.7, 0.85, 0.95, 1, 1, 1};
        VoiceModel::Bands g{};
        for (int b = 0; b < kVoiceBands; ++b) {
            // The band gain is the share of power above 1.3 times the noise floor, squared, with a
            // floor of 0.02; for example a smoothed power of 1 and a floor of 0.5 give 0.35,
            // squared 0.1225.
            const double v = std::max(double(s.smoothedPower[b]) - 1.3 * s.noiseFloor[b], 0.0) / s.smoothedPower[b];
            g[b] = std::max(v * v, 0.02) * gate[s.hangover];
        }
        // Spread maps the band gains onto the kProcessorBlock coefficient gains that the processor
        // writes into ref.
        const std::vector<double> want = VoiceModel::Spread(g);
        for (int k = 0; k < kProcessorBlock; ++k) ASSERT_NEAR(ref[k], want[k], 1e-5) << k;
    }
}

// Samples that are not finite count as 0 and the rest are clamped to +-100, in both inputs.
TEST(VoiceProcessor, SanitisesItsInputs) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VoiceProcessor raw, clean;
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (int blk = 0; blk < 12; ++blk) {
        Block mic(kProcessorBlock), ref(kProcessorBlock);
        for (int i = 0; i < kProcessorBlock; ++i) {
            mic[i] = noise(rng);
            ref[i] = noise(rng);
        }
        Block micClean = mic, refClean = ref;
        // Each block puts its bad samples at a different offset, 17 samples further on per block.
        const int at = 17 * blk;
        mic[at] = nan, micClean[at] = 0.0f;
        mic[at + 1] = inf, micClean[at + 1] = 0.0f;
        mic[at + 2] = -inf, micClean[at + 2] = 0.0f;
        mic[at + 3] = 250.0f, micClean[at + 3] = 100.0f;
        ref[at + 4] = nan, refClean[at + 4] = 0.0f;
        ref[at + 5] = -250.0f, refClean[at + 5] = -100.0f;
        raw.Process(mic.data(), ref.data());
        clean.Process(micClean.data(), refClean.data());
        // The output has to be bitwise the same as for hand-cleaned input, and so does the whole
        // state just below.
        ASSERT_EQ(std::memcmp(mic.data(), micClean.data(), kProcessorBlock * sizeof(float)), 0) << blk;
        ASSERT_TRUE(SameState(raw.GetState(), clean.GetState())) << blk;
    }
}

TEST(VoiceProcessor, NothingNonFiniteEverLeaves) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* name;
        float mic;  // alternating sign
        float ref;
    };
    const Case cases[] = {{"nan", nan, nan},        {"infinity", inf, -inf},  {"full-scale square", 1.0f, 1.0f},
                          {"clamped square", 1e30f, 1e30f}, {"denormals", tiny, tiny}, {"mixed", 100.0f, tiny}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceProcessor vp;
        for (int blk = 0; blk < 200; ++blk) {
            // The reference is silent in every third block, so the estimator also sees it stop and
            // start again.
            Block mic = Square(c.mic), ref = Square(blk % 3 ? c.ref : 0.0f);
            vp.Process(mic.data(), ref.data());
            for (int i = 0; i < kProcessorBlock; ++i) {
                ASSERT_TRUE(std::isfinite(mic[i])) << blk;
                ASSERT_TRUE(std::isfinite(ref[i])) << blk;
            }
            const VoiceProcessorState& s = vp.GetState();
            for (float v : {s.inputLevel, s.outputLevel, s.referenceLevel, s.noiseLevel, s.echoLevel, s.voiceLevel,
                            s.gain, s.fluxContrast, s.voiceScore})
                ASSERT_TRUE(std::isfinite(v)) << blk;
            // The echo estimate of every band must stay finite too, not just the outputs and the
            // levels.
            for (int b = 0; b < kVoiceBands; ++b) ASSERT_TRUE(std::isfinite(vp.GetEchoEstimator().GetEstimate()[b]));
        }
    }
}

std::vector<std::string> LogNames(int32_t id) {
    std::vector<std::string> names;
    for (const auto& file : CollectAudioLogs(id)) {
        std::string name = file->GetName();
        // Each entry keeps only the part of the name after the last '_' and appends the file size,
        // so names and lengths are checked in one comparison.
        names.push_back(name.substr(name.rfind('_') + 1) + ":" + std::to_string(file->GetSize()));
    }
    return names;
}

TEST(VoiceProcessor, AudioLoggingMakesThreeRecordersOnce) {
    // Each logging test uses its own lane id, so the logs it collects are only its own.
    const int32_t lane = 48611;
    VoiceProcessor vp;
    vp.SetLaneId(lane);
    vp.SetAudioLogging(true);
    // A second enable while already logging must not add recorders: three are expected below, not
    // six.
    vp.SetAudioLogging(true);
    ASSERT_TRUE(vp.IsAudioLogging());
    Block mic = Constant(0.25f), ref = Constant(-0.5f);
    vp.Process(mic.data(), ref.data());
    vp.Process(mic.data(), ref.data());
    // A 44-byte header plus two blocks of 16-bit samples.
    const std::string bytes = std::to_string(44 + 2 * kProcessorBlock * 2);
    EXPECT_EQ(LogNames(lane), (std::vector<std::string>{"LogMic.wav:" + bytes, "LogRef.wav:" + bytes, "LogOut.wav:" + bytes}));
    // The microphone and reference logs hold the blocks as received.
    const auto files = CollectAudioLogs(lane);
    int16_t first[2];
    std::memcpy(first, files[0]->GetData() + 44, 2);
    std::memcpy(first + 1, files[1]->GetData() + 44, 2);
    // 0.25 × 32768 = 8192 and -0.5 × 32768 = -16384, the first sample of the microphone and
    // reference logs.
    EXPECT_EQ(first[0], 8192);
    EXPECT_EQ(first[1], -16384);
    vp.SetAudioLogging(false);
    EXPECT_FALSE(vp.IsAudioLogging());
    // Switching off removes the recorders from the lane's list.
    EXPECT_TRUE(LogNames(lane).empty());
}

// Recorders made ahead are swapped in; those not needed, and those switched off, come back to the caller.
TEST(VoiceProcessor, AudioLogsAreMadeAndFreedOutsideTheSwitch) {
    const int32_t lane = 48612;
    VoiceProcessor vp;
    vp.SetLaneId(lane);
    VoiceProcessor::AudioLogs spare = vp.MakeAudioLogs();
    ASSERT_TRUE(spare.mic && spare.ref && spare.out);
    EXPECT_EQ(spare.mic->GetId(), lane);
    EXPECT_EQ(spare.out->GetName(), "LogOut.wav");
    vp.SetAudioLogging(true, spare);
    EXPECT_TRUE(vp.IsAudioLogging());
    // Swapping them in leaves the caller's set empty.
    EXPECT_FALSE(spare.mic || spare.ref || spare.out);

    VoiceProcessor::AudioLogs again = vp.MakeAudioLogs();
    vp.SetAudioLogging(true, again);
    EXPECT_TRUE(again.mic && again.ref && again.out);  // already logging: the new ones are not used
    // Dropping the unused set must not touch the three recorders in use.
    again = {};
    EXPECT_EQ(LogNames(lane).size(), 3u);

    VoiceProcessor::AudioLogs off;
    vp.SetAudioLogging(false, off);
    EXPECT_FALSE(vp.IsAudioLogging());
    // Switching off hands the recorders back to the caller instead of freeing them inside the
    // switch.
    EXPECT_TRUE(off.mic && off.ref && off.out);
    EXPECT_EQ(LogNames(lane).size(), 3u);  // still listed until the caller frees them
    off = {};
    // They leave the list only once the caller drops them.
    EXPECT_TRUE(LogNames(lane).empty());
}

}  // namespace
