// The client engine's audio tests: codes of the speaker and microphone tests, their completions, a speaker
// test that follows its path to a new device or ends when its lane goes without a new one, and starts refused
// where a path has no device.

#include "tests/engine/ice_client_rig.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace {

// Collects every completion code in arrival order, duplicates included, so a test can check both
// which codes came and that one came only once. Record is a plain function taking the collector as
// its void* argument, which is why each start passes &done beside &Completions::Record.
struct Completions {
    std::vector<int32_t> codes;
    static void Record(int32_t code, void* self) { static_cast<Completions*>(self)->codes.push_back(code); }
};

class AudioTestsTest : public ClientRig {
protected:
    // Registers one input device and two output devices, then puts both output paths on sink. The
    // speaker tests therefore start with a device, and otherSink is a second output device to move
    // a path to.
    AudioTestsTest() {
        NullDevice("Tests mic", true);
        sink = NullDevice("Tests sink", false);
        otherSink = NullDevice("Tests other sink", false);
        client = &MakeClient();
        EXPECT_EQ(client->Start(), ICE_NO_ERROR);
        EXPECT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, sink, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    }
    // Passes until a completion arrives (at most 30 s of them).
    void RunUntilDone() {
        // Stops at the first pass that leaves a completion in done. A test that never completes
        // just exhausts the passes, and the caller's expectation then fails instead of the test
        // hanging. DoCallbacks runs after each Pass because these tests see completions in done
        // only after a DoCallbacks call.
        for (int pass = 0; pass < 3000 && done.codes.empty(); ++pass) {
            Pass();
            client->DoCallbacks();
        }
    }
    DeviceGUID sink, otherSink;
    TestClient* client = nullptr;
    Completions done;
};

TEST_F(AudioTestsTest, ASpeakerTestFollowsItsPathToANewDevice) {
    // The lane is read before the move so the test can show that SetDevice put path 0 on a
    // different lane and removed the old one.
    const uint32_t before = client->OutputPathLane(0);
    ASSERT_EQ(client->StartSpkTest(0, PATH_SPATIAL, &Completions::Record, &done), ICE_NO_ERROR);
    // One pass with the test running on the old lane before the device changes under it.
    Pass();
    ASSERT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, otherSink, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    ASSERT_NE(client->OutputPathLane(0), before);
    EXPECT_EQ(Devices().FindOutputLane(before), nullptr) << "the old lane is gone";
    RunUntilDone();
    // The single ICE_NO_ERROR, not ICE_AUDIO_TEST_INTERRUPTED, shows the move did not cut the test
    // short.
    EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_NO_ERROR}) << "ran to its end on the new lane";
}

TEST_F(AudioTestsTest, SpeakerTestCodes) {
    EXPECT_EQ(client->StartSpkTest(7, PATH_SPATIAL, &Completions::Record, &done), ICE_AUDIO_TEST_FAILED)
        << "an unknown test type";
    // While paused, both the speaker test and the phase 1 recording are refused with ICE_PAUSED
    // before any test starts. Unpausing restores normal starts for the rest of the test.
    ASSERT_EQ(client->Pause(true), ICE_NO_ERROR);
    EXPECT_EQ(client->StartSpkTest(0, PATH_SPATIAL, &Completions::Record, &done), ICE_PAUSED);
    EXPECT_EQ(client->StartMicTestPhase1(), ICE_PAUSED);
    ASSERT_EQ(client->Pause(false), ICE_NO_ERROR);

    ASSERT_EQ(client->StartSpkTest(2, PATH_WALKIE_TALKIE, &Completions::Record, &done), ICE_NO_ERROR);
    Pass();
    // Stopping a running speaker test yields one ICE_AUDIO_TEST_INTERRUPTED completion, delivered
    // at the next DoCallbacks.
    EXPECT_EQ(client->StopTestOutput(), ICE_NO_ERROR);
    client->DoCallbacks();
    EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
    // A second stop with no test running still answers ICE_NO_ERROR and adds no completion, as the
    // size check after the next DoCallbacks shows.
    EXPECT_EQ(client->StopTestOutput(), ICE_NO_ERROR) << "nothing left to stop";
    client->DoCallbacks();
    EXPECT_EQ(done.codes.size(), 1u);
}

TEST_F(AudioTestsTest, MicrophoneTestCodes) {
    // Phase 2 needs a running phase 1 recording; without one it is refused with
    // ICE_NOT_IN_MIC_PHASE1.
    EXPECT_EQ(client->StartMicTestPhase2(0, PATH_SPATIAL, &Completions::Record, &done), ICE_NOT_IN_MIC_PHASE1);
    ASSERT_EQ(client->StartMicTestPhase1(), ICE_NO_ERROR);
    for (PathFlags bad : {1, 6, 0, 8}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(client->StartMicTestPhase2(0, bad, &Completions::Record, &done), ICE_INVALID_PATH);
        // A bad path ends the recording too.
        EXPECT_EQ(client->StartMicTestPhase2(0, PATH_SPATIAL, &Completions::Record, &done), ICE_NOT_IN_MIC_PHASE1);
        // Phase 1 is restarted after each refusal so the next bad path is checked against a live
        // recording.
        ASSERT_EQ(client->StartMicTestPhase1(), ICE_NO_ERROR);
    }
    for (int pass = 0; pass < 30; ++pass) Pass();
    ASSERT_EQ(client->StartMicTestPhase2(0, PATH_WALKIE_TALKIE, &Completions::Record, &done), ICE_NO_ERROR);
    Pass();
    // Stopping the mic test during phase 2 playback gives one ICE_AUDIO_TEST_INTERRUPTED
    // completion.
    EXPECT_EQ(client->StopMicTest(), ICE_NO_ERROR);
    client->DoCallbacks();
    EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
}

// Two roads by which a speaker test's lane goes while no new lane takes the test over. Unended, the test would
// never play or complete, and would keep network audio off.
TEST_F(AudioTestsTest, ASpeakerTestWhoseLaneGoesWithoutAFollowerEnds) {
    // Two playback devices on the virtual card. Listed gives their GUIDs so the roads can move
    // paths between them.
    card.AddPlaybackDevice("Tests speakers");
    card.AddPlaybackDevice("Tests other speakers");
    const DeviceGUID speakers = Listed("Tests speakers");
    const DeviceGUID otherSpeakers = Listed("Tests other speakers");
    // prepare sets up the devices before the test starts, move makes the change that takes the
    // test's lane away, and answer is the code move must return.
    struct Road {
        const char* what;
        std::function<void()> prepare;
        std::function<ICEError()> move;
        ICEError answer;
    };
    const Road roads[] = {
        {"neither the new device nor the old one opens",
         [&] {
             ASSERT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, speakers, 0, RENDER_HEADPHONE),
                       ICE_NO_ERROR);
             // From here on, every playback open fails with -1, so the move can neither open
             // otherSpeakers nor reopen speakers.
             card.SetFailure(platform::VirtualSoundCard::kOpenPlayback, -1);
         },
         [&] {
             const ICEError answer =
                 client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, otherSpeakers, 0, RENDER_HEADPHONE);
             // The failure is cleared before returning so later steps and the next road open
             // devices normally.
             card.SetFailure(platform::VirtualSoundCard::kOpenPlayback, 0);
             return answer;
         },
         ICE_AUDIO_ENGINE_FAILED},
        {"a refused playback phase named the other path",
         [&] { ASSERT_EQ(client->SetDevice(PATH_WALKIE_TALKIE, otherSink, 0, RENDER_HEADPHONE), ICE_NO_ERROR); },
         [&] {
             // Refused, but the walkie-talkie path is now the one a test follows.
             EXPECT_EQ(client->StartMicTestPhase2(0, PATH_WALKIE_TALKIE, &Completions::Record, &done),
                       ICE_NOT_IN_MIC_PHASE1);
             // Spatial now joins walkie-talkie on otherSink, so the sink lane the test ran on goes
             // away.
             return client->SetDevice(PATH_SPATIAL, otherSink, 0, RENDER_HEADPHONE);
         },
         ICE_NO_ERROR},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        // Both paths go back to sink for each road, so the device choice of the previous road does
        // not carry over.
        ASSERT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, sink, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
        done.codes.clear();
        road.prepare();
        // Read after prepare, because prepare can move path 0 to another lane.
        const uint32_t lane = client->OutputPathLane(0);
        ASSERT_EQ(client->StartSpkTest(0, PATH_SPATIAL, &Completions::Record, &done), ICE_NO_ERROR);
        Pass();
        client->DoCallbacks();
        // No completion yet, so any completion after move comes from losing the lane.
        ASSERT_TRUE(done.codes.empty());

        EXPECT_EQ(road.move(), road.answer);
        EXPECT_EQ(Devices().FindOutputLane(lane), nullptr) << "the test's lane is gone";
        client->DoCallbacks();
        EXPECT_EQ(done.codes, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
        EXPECT_FALSE(client->Engine()->Tests().AnyTest()) << "network audio plays again";
        // Once the test has ended, a stop answers ICE_NO_ERROR and must not complete it a second
        // time.
        EXPECT_EQ(client->StopTestOutput(), ICE_NO_ERROR);
        client->DoCallbacks();
        EXPECT_EQ(done.codes.size(), 1u) << "completed once";
    }
}

// A client engine whose paths have only the devices a case gives: Start finds no other.
struct DeviceSet {
    const char* what;
    bool input;
    bool output;
    ICEError speaker;   // StartSpkTest
    ICEError record;    // StartMicTestPhase1
    ICEError playback;  // StartMicTestPhase2, after phase 1 when that started
};

// Lets gtest print a case by its what text instead of its bytes.
void PrintTo(const DeviceSet& set, std::ostream* out) { *out << set.what; }

class DevicelessTestsTest : public ClientRig, public ::testing::WithParamInterface<DeviceSet> {
protected:
    DevicelessTestsTest() {
        // Only the devices a case asks for are registered, so a path with none has no lane.
        if (GetParam().input) NullDevice("Deviceless mic", true);
        if (GetParam().output) NullDevice("Deviceless sink", false);
        client = &MakeClient();
        // The result of Start is not checked; the test checks the lanes that Start left instead.
        client->Start();
    }
    TestClient* client = nullptr;
    Completions done;
};

TEST_P(DevicelessTestsTest, StartsOnAPathWithoutADeviceAreRefusedAndLeaveNoTest) {
    const DeviceSet& set = GetParam();
    // A lane of 0 here means the path has no device, which must match the case's flags.
    ASSERT_EQ(client->InputPathLane() != 0, set.input);
    ASSERT_EQ(client->OutputPathLane(0) != 0, set.output);
    WendEngine& engine = *client->Engine();
    size_t completions = 0;

    EXPECT_EQ(client->StartSpkTest(0, PATH_SPATIAL, &Completions::Record, &done), set.speaker);
    EXPECT_EQ(engine.Tests().AnyTest(), set.speaker == ICE_NO_ERROR);
    // A speaker test that did start is stopped at once. That stop is counted as the one
    // ICE_AUDIO_TEST_INTERRUPTED completion expected later.
    if (set.speaker == ICE_NO_ERROR) {
        EXPECT_EQ(client->StopTestOutput(), ICE_NO_ERROR);
        ++completions;
    }

    EXPECT_EQ(client->StartMicTestPhase1(), set.record);
    EXPECT_EQ(engine.Tests().State().MicTestRecording(client->InputPathLane()), set.record == ICE_NO_ERROR);
    EXPECT_EQ(client->StartMicTestPhase2(0, PATH_SPATIAL, &Completions::Record, &done), set.playback);
    EXPECT_EQ(engine.Tests().AnyTest(), set.record == ICE_NO_ERROR) << "a refused playback leaves phase 1 recording";

    // Fifty passes with callbacks, so any completion still pending reaches done before the final
    // check.
    for (int pass = 0; pass < 50; ++pass) {
        Pass();
        client->DoCallbacks();
    }
    // Expects zero or one interrupted completion. A refused start must never deliver a completion
    // of its own.
    EXPECT_EQ(done.codes, std::vector<int32_t>(completions, ICE_AUDIO_TEST_INTERRUPTED));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DevicelessTestsTest,
    ::testing::Values(DeviceSet{"none", false, false, ICE_INVALID_DEVICE, ICE_INVALID_DEVICE, ICE_INVALID_DEVICE},
                      DeviceSet{"input only", true, false, ICE_INVALID_DEVICE, ICE_NO_ERROR, ICE_INVALID_DEVICE},
                      DeviceSet{"output only", false, true, ICE_NO_ERROR, ICE_INVALID_DEVICE, ICE_INVALID_DEVICE}),
    [](const ::testing::TestParamInfo<DeviceSet>& info) {
        // Spaces become underscores because gtest test names may hold only identifier characters,
        // so "input only" becomes "input_only".
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
