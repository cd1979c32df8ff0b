// The capture path end to end on speech: an AU file device plays a microphone signal that holds the echo of
// what an output played into the echo-reference hub, then the near talker alone, then silence; the lane's
// frames must carry the echo reduced and the voice flag where the near talker speaks.

#include "audio/fake/file_input_device.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/input_lane.h"
#include "tests/audio/device_fakes.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/audio/signal_power.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Signal = std::vector<float>;

Signal Loop(const Signal& s, size_t length, float gain) {
    Signal out;
    while (out.size() < length) {
        for (float v : s) out.push_back(v * gain);
        out.insert(out.end(), 1600, 0.0f);
    }
    out.resize(length);
    return out;
}

// Runs the microphone signal through an AU file device and a lane while the output plays into the hub;
// the frames the engine received.
std::vector<zeltest::FakeEngine::Frame> RunLane(const Signal& mic, const Signal& played, bool suppression) {
    const size_t total = mic.size();
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock;
    zeltest::TempDir dir;
    FileInputDeviceDef definition;
    definition.name = "Speech file";
    definition.path = dir.file("mic.au");
    definition.guid = MakeFakeDeviceGuid("IFIL", definition.name);
    definition.playCount = 0;
    registry.Add(definition.guid);
    zeltest::WriteBytes(definition.path, zeltest::AuBytes(24, 6, 16000, 1, mic));

    EchoReferenceHub hub;
    SetEchoReferenceHub(&hub);
    hub.RegisterOutput(1);
    FileInputDevice templ(5, definition);
    auto* lane = new InputLane(2, templ.Clone());
    zeltest::FakeEngine engine;
    lane->Register(&engine);
    // Echo reduction alone: the gain control would scale the residual echo back up.
    lane->GetVoiceProcessor().SetGainControl(false);
    lane->GetVoiceProcessor().SetEchoSuppression(suppression);
    EXPECT_EQ(lane->GetDevice()->Init(lane, 0), 0);
    EXPECT_EQ(lane->StartCapture(&engine), 0);

    clock.clock.AdvanceMs(20);
    lane->GetDevice()->RecTick();  // the file runs one block behind the clock from here on
    for (size_t frame = 0; frame * 960 < total; ++frame) {
        if ((frame + 1) * 960 <= played.size()) {
            hub.BeginFrame(1);
            hub.AddPlayed(1, played.data() + frame * 960, 960);
            hub.CommitFrame(1);
        }
        for (int block = 0; block < 3; ++block) {
            clock.clock.AdvanceMs(20);
            EXPECT_EQ(lane->GetDevice()->RecTick(), 0);
        }
    }
    std::vector<zeltest::FakeEngine::Frame> frames = engine.frames;
    EXPECT_EQ(lane->Deregister(&engine), InputLane::kLaneDeleted);
    SetEchoReferenceHub(nullptr);
    return frames;
}

TEST(InputLane, EchoOfPlayedSpeechIsReducedAndTheNearTalkerIsFlagged) {
    if (!zeltest::HaveProgram("espeak-ng") || !zeltest::HaveProgram("sox")) GTEST_SKIP() << "needs espeak-ng and sox";
    const Signal farSpeech = zeltest::Speak("The quick brown fox jumps over the lazy dog while the band plays on.", "en");
    const Signal nearSpeech = zeltest::Speak("Hello there, can you hear me now? I am talking to you.", "en+f3");
    ASSERT_FALSE(farSpeech.empty());
    ASSERT_FALSE(nearSpeech.empty());

    constexpr size_t kRate = 16000;
    const size_t echoPart = 12 * kRate, nearPart = 4 * kRate, quietPart = 3 * kRate;
    const size_t total = (echoPart + nearPart + quietPart) / 960 * 960;
    const Signal played = Loop(farSpeech, echoPart, 0.3f);
    // The room: the played sound 30 ms later through a short decaying response.
    Signal mic(total, 0.0f);
    const struct {
        size_t delay;
        float gain;
    } room[] = {{480, 0.6f}, {500, 0.3f}, {531, -0.2f}, {580, 0.1f}, {700, 0.05f}};
    for (size_t i = 0; i < played.size(); ++i) {
        for (const auto& tap : room) {
            if (i + tap.delay < echoPart) mic[i + tap.delay] += played[i] * tap.gain;
        }
    }
    const Signal near = Loop(nearSpeech, nearPart, 0.3f);
    for (size_t i = 0; i < near.size(); ++i) mic[echoPart + i] = near[i];

    const auto frames = RunLane(mic, played, true);
    const auto unsuppressed = RunLane(mic, played, false);
    ASSERT_GE(frames.size(), total / 960 - 2);
    Signal out, plain;
    for (const auto& f : frames) out.insert(out.end(), f.samples.begin(), f.samples.end());
    for (const auto& f : unsuppressed) plain.insert(plain.end(), f.samples.begin(), f.samples.end());
    ASSERT_GE(plain.size(), out.size());

    // Echo return loss enhancement over the last six seconds of echo, after the filter has converged.
    const size_t from = echoPart - 6 * kRate, to = echoPart - 640;
    const double micPower = zeltest::MeanPower(mic, from, to);
    const double erle = 10.0 * std::log10(micPower / std::max(zeltest::MeanPower(out, from + 320, to + 320), 1e-30));
    const double plainErle = 10.0 * std::log10(micPower / std::max(zeltest::MeanPower(plain, from + 320, to + 320), 1e-30));
    std::printf("[ ERLE     ] %.1f dB over 6 s of echo-only speech (%.1f dB with echo suppression off)\n", erle,
                plainErle);
    RecordProperty("erle_db", std::to_string(erle));
    EXPECT_GT(erle, 10.0);
    EXPECT_GT(erle, plainErle);

    // The voice flag follows the near talker: set in most frames where it speaks, clear once it is quiet.
    size_t speaking = 0, flagged = 0, echoFlagged = 0, echoFrames = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const size_t start = k * 960;
        if (start >= echoPart + 960 && start + 960 <= echoPart + near.size()) {
            if (zeltest::MeanPower(mic, start, start + 960) > 1e-4) {
                ++speaking;
                flagged += frames[k].voiceFlag;
            }
        }
        if (start + 960 <= echoPart && start >= 2 * kRate) {
            ++echoFrames;
            echoFlagged += frames[k].voiceFlag;
        }
    }
    std::printf("[ VOICE    ] near talker flagged in %zu of %zu frames; echo alone flagged in %zu of %zu\n", flagged,
                speaking, echoFlagged, echoFrames);
    ASSERT_GT(speaking, 20u);
    EXPECT_GT(double(flagged), 0.8 * double(speaking));
    for (size_t k = (echoPart + nearPart + kRate) / 960; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].voiceFlag, 0) << "silent frame " << k;
    }
}

}  // namespace
