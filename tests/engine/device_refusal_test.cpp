// A device that a path cannot take: the path goes on with the device it had, its settings and its running test,
// and names that device. When the old device cannot be opened again either, the path has no device and says so.

#include "tests/engine/device_paths_rig.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/external_tool.h"
#include "tests/support/start_line.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

struct RefusalCompletions {
    std::vector<int32_t> codes;
    static void Record(int32_t code, void* self) { static_cast<RefusalCompletions*>(self)->codes.push_back(code); }
};

struct Refusal {
    const char* what;
    bool input;
    // Makes the device the path is asked to take, and whatever makes it refuse.
    std::function<DeviceGUID()> make;
    ICEError answer;
};

class RefusedDevices : public DevicePathRig {
protected:
    RefusedDevices() {
        micA = FileInput("Refusal mic A", "a.au");
        speakerS1 = FileOutput("Refusal speaker S1", dir.file("s1.au"));
        card.AddCaptureDevice("Refusal desk mic");
        card.AddCaptureDevice("Refusal other desk mic");
        card.AddPlaybackDevice("Refusal desk speakers");
        card.AddPlaybackDevice("Refusal other desk speakers");
    }

    // A started client engine on the devices, with settings that differ from the defaults on every path.
    TestClient& Talking(const DeviceGUID& mic, const DeviceGUID& speaker) {
        TestClient& client = MakeClient();
        EXPECT_EQ(client.Start(), ICE_NO_ERROR);
        EXPECT_EQ(client.SetDevice(PATH_INPUT, mic, 0, 0), ICE_NO_ERROR);
        EXPECT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, speaker, 0, RENDER_VIRTUAL_SPEAKER),
                  ICE_NO_ERROR);
        EXPECT_EQ(client.MuteMic(true), ICE_NO_ERROR);
        const uint8_t targets[1] = {5};
        EXPECT_EQ(client.OnlyTalkInto(targets, 1), ICE_NO_ERROR);
        EXPECT_EQ(client.SetVolume(PATH_SPATIAL | PATH_WALKIE_TALKIE, 0.5f), ICE_NO_ERROR);
        EXPECT_EQ(client.SetRoomMode(PATH_SPATIAL | PATH_WALKIE_TALKIE, 2), ICE_NO_ERROR);
        EXPECT_EQ(client.Mute(true), ICE_NO_ERROR);
        return client;
    }

    // Moves the output paths to the other desk speakers while no system speaker opens: when the paths were on the
    // desk speakers, those cannot be opened again either.
    ICEError MoveToSpeakersThatDoNotOpen(TestClient& client) {
        const DeviceGUID other = Listed("Refusal other desk speakers");
        card.SetFailure(platform::VirtualSoundCard::kOpenPlayback, -1);
        const ICEError answer = client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, other, 0, RENDER_HEADPHONE);
        card.SetFailure(platform::VirtualSoundCard::kOpenPlayback, 0);
        return answer;
    }

    // Passes until the client's test completes (at most 30 s of them).
    void RunUntilDone(TestClient& client) {
        for (int pass = 0; pass < 3000 && done.codes.empty(); ++pass) {
            Pass();
            client.DoCallbacks();
        }
    }

    // The client talks on mic A and speaker S1 with a test running, is refused the device, and goes on.
    void Refuse(const Refusal& refusal) {
        TestClient& client = Talking(micA, speakerS1);
        WendEngine& e = *client.Engine();
        done.codes.clear();
        if (refusal.input) {
            ASSERT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
        } else {
            ASSERT_EQ(client.StartSpkTest(0, PATH_SPATIAL, &RefusalCompletions::Record, &done), ICE_NO_ERROR);
        }
        for (int pass = 0; pass < 20; ++pass) Pass();

        const DeviceGUID refused = refusal.make();
        const ICEError answer = refusal.input
                                    ? client.SetDevice(PATH_INPUT, refused, 0, 0)
                                    : client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, refused, 0, RENDER_51);
        card.SetFailure(platform::VirtualSoundCard::kOpenCapture, 0);
        card.SetFailure(platform::VirtualSoundCard::kOpenPlayback, 0);
        EXPECT_EQ(answer, refusal.answer);

        ICEError named = ICE_UNKNOWN_ERROR;
        EXPECT_EQ(Named(client, PATH_INPUT, &named), "Refusal mic A");
        EXPECT_EQ(named, ICE_NO_ERROR);
        EXPECT_EQ(Named(client, PATH_SPATIAL, &named), "Refusal speaker S1");
        EXPECT_EQ(named, ICE_NO_ERROR);
        EXPECT_EQ(Named(client, PATH_WALKIE_TALKIE, &named), "Refusal speaker S1");

        // The input path: its lane captures, muted for sending, with the talk targets it had.
        const uint32_t input = client.InputPathLane();
        ASSERT_NE(input, 0u);
        EXPECT_NE(Devices().FindInputLane(input), nullptr);
        EXPECT_TRUE(e.GetPauseSendAudio(input));
        EXPECT_EQ(e.Sender().PendingTargets(), TalkTargets{5});

        // The output paths: one lane again, with their render type, volume, mute, room mode and routes.
        const uint32_t output = client.OutputPathLane(0);
        ASSERT_NE(output, 0u);
        EXPECT_EQ(client.OutputPathLane(1), output);
        ASSERT_NE(Devices().FindOutputLane(output), nullptr);
        const OutputLaneEntry& lane = e.Lanes().Outputs().at(output);
        EXPECT_EQ(lane.render_type, static_cast<uint32_t>(RENDER_VIRTUAL_SPEAKER));
        EXPECT_FLOAT_EQ(lane.volume, 0.5f);
        EXPECT_TRUE(lane.muted);
        EXPECT_EQ(lane.room_mode, 2u);
        EXPECT_EQ(e.Lanes().DefaultOutput(), output);
        EXPECT_EQ(RouteOf(e, 2), output);
        EXPECT_EQ(RouteOf(e, 3), output);

        if (refusal.input) {
            // The recording goes on from the old microphone's tone (a muted microphone records nothing).
            ASSERT_EQ(client.MuteMic(false), ICE_NO_ERROR);
            const size_t before = e.Tests().Recording(input).samples.size();
            for (int pass = 0; pass < 20; ++pass) Pass();
            const std::vector<float>& samples = e.Tests().Recording(input).samples;
            EXPECT_GT(samples.size(), before);
            EXPECT_TRUE(std::any_of(samples.begin() + static_cast<long>(before), samples.end(),
                                    [](float s) { return s != 0.0f; }));
        } else {
            // The speaker test plays to its end on the old speaker.
            const long written = FileSize(dir.file("s1.au"));
            RunUntilDone(client);
            EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_NO_ERROR});
            EXPECT_GT(FileSize(dir.file("s1.au")), written);
        }
        Destroy(client);
    }

    DeviceGUID micA, speakerS1;
    RefusalCompletions done;
};

TEST_F(RefusedDevices, APathGoesOnWithItsOldDeviceSettingsAndTest) {
    zeltest::TempDir gone;
    const Refusal refusals[] = {
        {"a fake file microphone whose file is gone", true,
         [&] {
             const DeviceGUID b = FileInput("Refusal mic gone", "gone.au");
             EXPECT_EQ(std::remove(dir.file("gone.au").c_str()), 0);
             return b;
         },
         ICE_FILE_OPEN_FAILED},
        {"a fake file microphone whose file is no AU file", true,
         [&] {
             const DeviceGUID b = FileInput("Refusal mic garbled", "garbled.au");
             zeltest::WriteBytes(dir.file("garbled.au"), std::string(64, 'x'));
             return b;
         },
         ICE_AU_NO_HEADER},
        {"a system microphone that does not open", true,
         [&] {
             card.SetFailure(platform::VirtualSoundCard::kOpenCapture, -1);
             return Listed("Refusal desk mic");
         },
         ICE_AUDIO_ENGINE_FAILED},
        {"a fake file speaker whose folder is gone", false,
         [&] {
             EXPECT_EQ(mkdir(gone.file("in").c_str(), 0700), 0);
             const DeviceGUID s2 = FileOutput("Refusal speaker gone", gone.file("in/s2.au"));
             std::remove(gone.file("in/s2.au").c_str());
             EXPECT_EQ(rmdir(gone.file("in").c_str()), 0);
             return s2;
         },
         ICE_FILE_OPEN_FAILED},
        {"a fake file speaker another engine writes", false,
         [&] {
             const DeviceGUID s2 = FileOutput("Refusal speaker taken", dir.file("taken.au"));
             EXPECT_EQ(MakeClient().SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, s2, 0, RENDER_HEADPHONE),
                       ICE_NO_ERROR);
             return s2;
         },
         ICE_FILE_OPEN_FAILED},
        {"a system speaker that does not open", false,
         [&] {
             card.SetFailure(platform::VirtualSoundCard::kOpenPlayback, -1);
             return Listed("Refusal desk speakers");
         },
         ICE_AUDIO_ENGINE_FAILED},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        Refuse(refusal);
    }
}

TEST_F(RefusedDevices, WhenTheOldDeviceCannotBeOpenedAgainThePathHasNone) {
    TestClient& client = Talking(Listed("Refusal desk mic"), Listed("Refusal desk speakers"));
    WendEngine& e = *client.Engine();
    ASSERT_EQ(client.StartSpkTest(0, PATH_SPATIAL, &RefusalCompletions::Record, &done), ICE_NO_ERROR);
    Pass();

    EXPECT_EQ(MoveToSpeakersThatDoNotOpen(client), ICE_AUDIO_ENGINE_FAILED);
    EXPECT_EQ(client.OutputPathLane(0), 0u);
    EXPECT_EQ(client.OutputPathLane(1), 0u);
    EXPECT_TRUE(OutputLaneIdsOf(e).empty());
    ICEError named = ICE_NO_ERROR;
    Named(client, PATH_SPATIAL, &named);
    EXPECT_EQ(named, ICE_INVALID_DEVICE);
    Named(client, PATH_WALKIE_TALKIE, &named);
    EXPECT_EQ(named, ICE_INVALID_DEVICE);
    client.DoCallbacks();
    EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED}) << "the test had nowhere to play";
    EXPECT_EQ(client.StartSpkTest(0, PATH_SPATIAL, &RefusalCompletions::Record, &done), ICE_INVALID_DEVICE);

    ASSERT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
    card.SetFailure(platform::VirtualSoundCard::kOpenCapture, -1);
    EXPECT_EQ(client.SetDevice(PATH_INPUT, Listed("Refusal other desk mic"), 0, 0), ICE_AUDIO_ENGINE_FAILED);
    card.SetFailure(platform::VirtualSoundCard::kOpenCapture, 0);
    EXPECT_EQ(client.InputPathLane(), 0u);
    Named(client, PATH_INPUT, &named);
    EXPECT_EQ(named, ICE_INVALID_DEVICE);
    EXPECT_FALSE(e.Tests().AnyTest()) << "the recording had nothing to record from";

    // A device that opens gives the paths a device again, with their settings.
    ASSERT_EQ(client.SetDevice(PATH_INPUT, micA, 0, 0), ICE_NO_ERROR);
    EXPECT_EQ(Named(client, PATH_INPUT, &named), "Refusal mic A");
    EXPECT_TRUE(e.GetPauseSendAudio(client.InputPathLane()));
    ASSERT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, speakerS1, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    EXPECT_EQ(Named(client, PATH_SPATIAL, &named), "Refusal speaker S1");
    EXPECT_FLOAT_EQ(e.Lanes().Outputs().at(client.OutputPathLane(0)).volume, 0.5f);
}

// A microphone test playing back when its output is lost for good ends then, once, as the speaker test does,
// rather than playing on to nothing and reporting success.
TEST_F(RefusedDevices, AMicrophoneTestThatLosesItsOutputForGoodEndsInterrupted) {
    TestClient& client = Talking(micA, Listed("Refusal desk speakers"));
    ASSERT_EQ(client.MuteMic(false), ICE_NO_ERROR);
    ASSERT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
    for (int pass = 0; pass < 60; ++pass) Pass();
    ASSERT_EQ(client.StartMicTestPhase2(0, PATH_SPATIAL, &RefusalCompletions::Record, &done), ICE_NO_ERROR);
    for (int pass = 0; pass < 10; ++pass) Pass();

    EXPECT_EQ(MoveToSpeakersThatDoNotOpen(client), ICE_AUDIO_ENGINE_FAILED);
    ASSERT_EQ(client.OutputPathLane(0), 0u);
    client.DoCallbacks();
    EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
    // Longer than the recording: nothing more comes.
    for (int pass = 0; pass < 200; ++pass) Pass();
    client.DoCallbacks();
    EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
    EXPECT_FALSE(client.Engine()->Tests().AnyTest());

    ASSERT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
    EXPECT_EQ(client.StartMicTestPhase2(0, PATH_SPATIAL, &RefusalCompletions::Record, &done), ICE_INVALID_DEVICE);
}

// The input level is the microphone's: none while the path has no microphone, the new one's once it has one.
TEST_F(RefusedDevices, ARoomWithoutAMicrophoneHasNoInputLevel) {
    TestClient& client = Talking(micA, speakerS1);
    ASSERT_EQ(client.MuteMic(false), ICE_NO_ERROR);
    for (int pass = 0; pass < 20; ++pass) Pass();
    ASSERT_GT(client.GetStats().capture_level, 0.0f);

    // The old microphone's file goes too, so it cannot be opened again.
    const DeviceGUID gone = FileInput("Refusal mic gone", "gone.au");
    ASSERT_EQ(std::remove(dir.file("gone.au").c_str()), 0);
    ASSERT_EQ(std::remove(dir.file("a.au").c_str()), 0);
    EXPECT_EQ(client.SetDevice(PATH_INPUT, gone, 0, 0), ICE_FILE_OPEN_FAILED);
    ASSERT_EQ(client.InputPathLane(), 0u);
    for (int pass = 0; pass < 20; ++pass) Pass();
    EXPECT_EQ(client.GetStats().capture_level, 0.0f);

    const DeviceGUID b = FileInput("Refusal mic B", "b.au");
    ASSERT_EQ(client.SetDevice(PATH_INPUT, b, 0, 0), ICE_NO_ERROR);
    for (int pass = 0; pass < 20; ++pass) Pass();
    EXPECT_GT(client.GetStats().capture_level, 0.0f);
}

// Paths refused and lost on one thread while another reads the statistics, switches the logging and runs the
// callbacks, a second client engine joins and leaves the shared microphone, and the ticks run. Each round's
// microphone test ends once, played out or interrupted.
TEST_F(RefusedDevices, LostPathsBesideStatisticsLoggingJoinsAndTicks) {
    TestClient& client = Talking(micA, Listed("Refusal desk speakers"));
    ASSERT_EQ(client.MuteMic(false), ICE_NO_ERROR);
    TestClient& joiner = MakeClient();
    ASSERT_EQ(joiner.Start(), ICE_NO_ERROR);
    const DeviceGUID nullMic = NullDevice("Refusal null mic", true);
    const DeviceGUID gone = FileInput("Refusal mic gone", "gone.au");
    ASSERT_EQ(std::remove(dir.file("gone.au").c_str()), 0);
    const DeviceGUID speakers = Listed("Refusal desk speakers");

    std::atomic<bool> moving{true};
    zeltest::StartLine line(4);
    std::thread ticker = Ticking(moving, line);
    std::thread reader([&] {
        line.Arrive();
        for (int i = 0; moving; ++i) {
            (void)client.GetStats();
            if (i % 20 == 0) client.SetAudioLogging(i % 40 == 0);
            client.SetEchoSupression(i % 3 != 0);
            client.DoCallbacks();
            std::this_thread::yield();
        }
    });
    std::thread joining([&] {
        line.Arrive();
        for (int i = 0; moving; ++i) {
            joiner.SetDevice(PATH_INPUT, i % 2 == 0 ? micA : nullMic, 0, 0);
            joiner.SetAudioLogging(i % 4 < 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    line.Arrive();
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
        ASSERT_EQ(client.StartMicTestPhase2(0, PATH_SPATIAL, &RefusalCompletions::Record, &done), ICE_NO_ERROR);
        EXPECT_EQ(client.SetDevice(PATH_INPUT, gone, 0, 0), ICE_FILE_OPEN_FAILED);
        EXPECT_EQ(MoveToSpeakersThatDoNotOpen(client), ICE_AUDIO_ENGINE_FAILED);
        EXPECT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, speakers, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    }
    moving = false;
    ticker.join();
    reader.join();
    joining.join();
    client.DoCallbacks();
    ASSERT_EQ(done.codes.size(), size_t{kRounds});
    for (const int32_t code : done.codes) EXPECT_TRUE(code == ICE_NO_ERROR || code == ICE_AUDIO_TEST_INTERRUPTED) << code;
    EXPECT_NE(client.InputPathLane(), 0u);
}

}  // namespace
