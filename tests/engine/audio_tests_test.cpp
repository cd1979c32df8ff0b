// Speaker and microphone tests on a 10 ms stepped clock: the clip tables and lists, frame pacing, the frames'
// directions and lanes, the two microphone phases (here and through the audio server) and every completion.
#include "tests/engine/engine_rig.h"

#include "engine/ice_error.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// user must point to a std::vector<int32_t> that collects each completion code.
void OnComplete(int32_t code, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(code); }

// The direction the receive path gives a stream at angle a to a listener facing 0.
std::pair<float, float> Direction(int16_t angle) {
    Packet::AudioPos packet;
    Packet::AudioStreamPos stream;
    // The angle is stored as its 16-bit pattern, so a negative angle wraps to a large unsigned
    // value. The packet itself is default built.
    stream.ChanAng = static_cast<uint16_t>(angle);
    float x = 0.0f, y = 0.0f;
    RelativeDirection(packet, stream, &x, &y);
    return {x, y};
}

constexpr uint32_t kDefaultLane = 1;
constexpr uint32_t kSecondLane = 2;
constexpr uint32_t kInputLane = 5;

// Engine rig with two hosted output lanes and one input lane. The tests read completion codes only
// after DoCallbacks has run, which Step does once per tick.
struct TestRig : EngineRig {
    std::vector<int32_t> done;

    TestRig() {
        clock.SetTickMs(100000);
        WendEngine& e = *engine;
        e.Lanes().AddOutput(kDefaultLane, HostedOutputLane());
        e.Lanes().AddOutput(kSecondLane, HostedOutputLane());
        e.Lanes().SetDefaultOutput(kDefaultLane);
        e.Lanes().SetRoute(2, kSecondLane);
        e.Lanes().AddInput(kInputLane, nullptr);
        // Every test here starts from a running engine. A failed start is reported, but since the
        // check is non-fatal the constructor carries on.
        EXPECT_EQ(engine->Start(), ENGINE_OK);
    }
    // One playback tick 10 ms later; the game then runs its callbacks.
    void Step() {
        // Each Step moves the clock by 10 ms, so elapsed times in the tests are multiples of 10
        // and the first frame of a test plays at 10.
        clock.AdvanceMs(10);
        engine->PlaybackTick();
        engine->DoCallbacks();
    }
    size_t PlayedOn(uint32_t lane) const {
        size_t n = 0;
        // The comparison adds 1 or 0 for each played frame, depending on whether it was on that
        // lane.
        for (const auto& p : lanes.played) n += p.lane == lane;
        return n;
    }
    // Fills the lane's recording with n samples: a ramp that tells the frames apart.
    void Record(uint32_t lane, size_t n) {
        auto& samples = engine->Tests().Recording(lane).samples;
        samples.resize(n);
        // Values rise from 0 toward 0.2 and restart every 960 samples: sample 480 is 0.1, and
        // sample 960 is 0 again.
        for (size_t i = 0; i < n; ++i) samples[i] = 0.2f * static_cast<float>(i % 960) / 960.0f;
    }
};

// Root mean square over n samples, summed in double; n must be nonzero.
double Rms(const float* s, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// Largest magnitude, starting from 0, so an empty range gives 0.
float Peak(const float* s, size_t n) {
    float m = 0.0f;
    for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

TEST(AudioTestClips, TablesHaveTheirLevels) {
    using namespace AudioTestClips;
    const size_t signalLength = static_cast<size_t>(kSignalFrames) * kFrameSamples;
    // The whole-signal checks allow 0.0005 and 0.005, while the per-frame loop allows 0.004, so a
    // single quiet or loud frame fails even when the whole signal passes.
    EXPECT_NEAR(Rms(TestSignal(), signalLength), 0.024, 0.0005);
    EXPECT_NEAR(Peak(TestSignal(), signalLength), 0.09, 0.005);
    // Steady: every frame of the signal carries about the same energy.
    for (uint32_t f = 0; f < kSignalFrames; ++f) {
        EXPECT_NEAR(Rms(TestSignal() + static_cast<size_t>(f) * kFrameSamples, kFrameSamples), 0.024, 0.004) << f;
    }
    const size_t clipLength = static_cast<size_t>(kClipFrames) * kFrameSamples;
    // Start values that any peak in [0, 1] replaces on the first clip, so the loop yields the
    // least and greatest clip peaks.
    float lowest = 1.0f, highest = 0.0f;
    for (uint32_t p = 0; p < kPositions; ++p) {
        const float peak = Peak(PositionClip(p), clipLength);
        lowest = std::min(lowest, peak);
        highest = std::max(highest, peak);
    }
    EXPECT_NEAR(lowest, 0.33f, 1e-4);
    EXPECT_NEAR(highest, 0.76f, 1e-4);
    // kPositions is one past the last clip and returns nullptr.
    EXPECT_EQ(PositionClip(kPositions), nullptr);
}

TEST(AudioTestClips, ListsPlayTheFramesAtTheirAngles) {
    using namespace AudioTestClips;
    AudioTestState state;
    // As the indexing below implies, 170 = 5 positions x 34 clip frames, 150 = 5 positions x 30
    // signal frames, and 360 = 180 even angles x 2 frames.
    ASSERT_EQ(state.clipLists[0].size(), 170u);
    ASSERT_EQ(state.clipLists[1].size(), 150u);
    ASSERT_EQ(state.clipLists[2].size(), 360u);
    for (size_t i = 0; i < 360; ++i) {
        const ClipFrame& f = state.clipLists[2][i];
        // Type 2 holds each even angle for two frames and cycles through the signal every 30
        // frames: i = 45 has angle 44 and signal frame 15.
        EXPECT_EQ(f.angle, static_cast<int16_t>(i / 2 * 2));
        EXPECT_EQ(f.samples, TestSignal() + (i % 30) * kFrameSamples);
    }
    for (size_t i = 0; i < 150; ++i) {
        const ClipFrame& f = state.clipLists[1][i];
        // Type 1 plays all 30 signal frames at each of kPositionAngles[0] to [4].
        EXPECT_EQ(f.angle, kPositionAngles[i / 30]);
        EXPECT_EQ(f.samples, TestSignal() + (i % 30) * kFrameSamples);
    }
    for (size_t i = 0; i < 170; ++i) {
        const ClipFrame& f = state.clipLists[0][i];
        EXPECT_EQ(f.angle, kPositionAngles[i / 34]);
        // Type 0 plays each position's own 34-frame clip: i = 100 is position 2, clip frame 32.
        EXPECT_EQ(f.samples, PositionClip(static_cast<uint32_t>(i / 34)) + (i % 34) * kFrameSamples);
    }
    // Types outside 0 to 2, negative ones included, have no list.
    EXPECT_EQ(state.Clips(3), nullptr);
    EXPECT_EQ(state.Clips(-1), nullptr);
}

TEST(AudioTestPacing, FrameKIsDueAtKTimes60MsLess10) {
    TimeValue start{0, 0};
    const TimeValue t0{5, 123000};
    // Frame 0 is always due, and the check records the current time as the start.
    EXPECT_TRUE(TestFrameDue(start, 0, t0));
    EXPECT_EQ(start, t0);
    struct Case {
        uint32_t k;
        uint32_t afterUs;
        bool due;
    };
    // Frame k is due at start + k x 60 ms - 10 ms: 50 ms for k = 1, 110 ms for k = 2 and 5990 ms
    // for k = 100. Each is checked one microsecond before and exactly at the boundary.
    const Case cases[] = {{1, 49999, false}, {1, 50000, true}, {2, 109999, false}, {2, 110000, true},
                          {100, 5989999, false}, {100, 5990000, true}};
    for (const Case& c : cases) {
        TimeValue s = t0;
        EXPECT_EQ(TestFrameDue(s, c.k, TimeAddUsec(t0, c.afterUs)), c.due) << c.k << " " << c.afterUs;
        // A due check with k > 0 leaves start untouched.
        EXPECT_EQ(s, t0);
    }
    // The tick wrapped: the frame plays now and the next one 60 ms later.
    TimeValue s = t0;
    const TimeValue wrapped{0, 20000};
    // The time is earlier than start, so frame 3 plays at once. Frame 4 is then due exactly 60 ms
    // after the wrapped time, rather than 230 ms after the old start.
    EXPECT_TRUE(TestFrameDue(s, 3, wrapped));
    EXPECT_FALSE(TestFrameDue(s, 4, TimeAddUsec(wrapped, 59999)));
    EXPECT_TRUE(TestFrameDue(s, 4, TimeAddUsec(wrapped, 60000)));
}

TEST(SpeakerTest, EachTypePlaysItsListAndCompletesWithZero) {
    struct Case {
        int32_t type;
        size_t frames;
        uint32_t completesAfterMs;
    };
    // Completion comes at list length x 60 ms of elapsed time: 170 x 60 = 10200, 150 x 60 = 9000
    // and 360 x 60 = 21600. That is one frame period after the last frame plays at (n - 1) x 60.
    for (const Case& c : {Case{0, 170, 10200}, Case{1, 150, 9000}, Case{2, 360, 21600}}) {
        SCOPED_TRACE(c.type);
        TestRig rig;
        const ClipList& list = rig.engine->Tests().State().clipLists[static_cast<size_t>(c.type)];
        ASSERT_TRUE(rig.engine->StartSpeakerTest(kDefaultLane, c.type, &OnComplete, &rig.done));
        uint32_t elapsed = 0;
        size_t played = 0;
        // The 30000 ms cap only bounds the loop; the longest type completes at 21600.
        while (rig.done.empty() && elapsed < 30000) {
            rig.Step();
            elapsed += 10;
            if (rig.PlayedOn(kDefaultLane) > played) {
                ASSERT_EQ(rig.PlayedOn(kDefaultLane), played + 1) << "one frame per tick at most";
                ASSERT_LT(played, list.size());
                // Heard from the frame's angle, on the default lane.
                const ChannelState s = rig.engine->Decoders().State(0);
                const auto [x, y] = Direction(list[played].angle);
                EXPECT_FLOAT_EQ(s.x, x) << played;
                EXPECT_FLOAT_EQ(s.y, y) << played;
                EXPECT_EQ(s.lane, kDefaultLane);
                // The first frame plays at once, frame k once k x 60 ms - 10 ms have passed since then.
                EXPECT_EQ(elapsed, played == 0 ? 10u : played * 60) << played;
                ++played;
            }
        }
        EXPECT_EQ(played, c.frames);
        EXPECT_EQ(rig.done, std::vector<int32_t>{ICE_NO_ERROR});
        EXPECT_EQ(elapsed, c.completesAfterMs);
        EXPECT_FALSE(rig.engine->Tests().AnyTest());
        // Test frames are not counted as incoming network audio.
        EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_AUDIOP), 0u);
        // Nothing more, ever.
        for (int i = 0; i < 20; ++i) rig.Step();
        EXPECT_EQ(rig.done.size(), 1u);
        EXPECT_EQ(rig.PlayedOn(kDefaultLane), c.frames);
    }
}

TEST(SpeakerTest, OffTheDefaultLaneFramesTakeTheSecondPathWithoutDirection) {
    TestRig rig;
    ASSERT_TRUE(rig.engine->StartSpeakerTest(kSecondLane, 1, nullptr, nullptr));
    for (int i = 0; i < 13; ++i) rig.Step();  // frames at 10, 60 and 120 ms
    EXPECT_EQ(rig.PlayedOn(kSecondLane), 3u);
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), 0u);
    // Off the default lane the direction stays at 0, 0 and the frame is tagged with lane 2.
    const ChannelState s = rig.engine->Decoders().State(0);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.lane, kSecondLane);
}

TEST(SpeakerTest, FirstFrameStartsANewStreamAndNetworkAudioWaits) {
    TestRig rig;
    rig.engine->Jitter().SetInSilence(false);
    SetLastReceived(*rig.engine, 1000);
    ASSERT_TRUE(rig.engine->StartSpeakerTest(kDefaultLane, 0, nullptr, nullptr));
    // With the last received sequence at 1000 and the jitter buffer out of silence, the test's
    // first sequence number is 1500.
    EXPECT_EQ(rig.engine->Tests().State().speaker.at(kDefaultLane).seq, 1500);
    rig.Step();
    EXPECT_EQ(rig.engine->Jitter().LastSeq(), 1500);
    EXPECT_EQ(rig.lanes.calls.back(), "ResetBuffers 1");  // the sequence check saw a new stream

    // Voice from the audio server is counted and dropped while the test runs.
    auto voice = [&](uint16_t seq) {
        Packet::AudioPos pos;
        pos.seq_no = seq;
        Packet::AudioStreamPos stream;
        auto frame = SineFrame(0.3f);
        // One stream carrying 960 samples from SineFrame, declared at 16000 Hz with codec id 21.
        stream.payload.SetSamples(std::make_shared<std::vector<float>>(frame.get(), frame.get() + 960), 960, true);
        stream.payload.sample_rate = 16000;
        stream.payload.codec_id = 21;
        pos.streams.push_back(std::move(stream));
        rig.engine->handle_packet(pos);
    };
    const size_t before = rig.PlayedOn(kDefaultLane);
    voice(7);
    // The packet is counted on arrival but not played while the speaker test runs on the default
    // lane.
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_AUDIOP), 1u);
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), before);
    rig.engine->StopSpeakerTest(kDefaultLane, ICE_NO_ERROR);
    voice(8);
    // After the stop, the same kind of packet plays one frame.
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), before + 1);
}

TEST(AudioTests, EveryStartedTestCompletesExactlyOnce) {
    TestRig rig;
    std::vector<int32_t> first, second, third, fourth;
    // A new test interrupts the running one.
    ASSERT_TRUE(rig.engine->StartSpeakerTest(kDefaultLane, 0, &OnComplete, &first));
    ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
    // Completion codes appear only after DoCallbacks has run.
    rig.engine->DoCallbacks();
    EXPECT_EQ(first, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
    EXPECT_FALSE(rig.engine->Tests().State().HasSpeakerTest(0));

    // A speaker test ends the recording phase; the recording itself goes on filling.
    ASSERT_TRUE(rig.engine->StartSpeakerTest(kDefaultLane, 1, &OnComplete, &second));
    EXPECT_TRUE(rig.engine->Tests().State().mic.empty());
    EXPECT_TRUE(rig.engine->Tests().Recording(kInputLane).recording);

    // An unknown type is refused and leaves the running test alone.
    EXPECT_FALSE(rig.engine->StartSpeakerTest(kDefaultLane, 3, &OnComplete, &third));
    EXPECT_EQ(rig.log.Count("Unknown speaker test type 3"), 1u);
    EXPECT_TRUE(rig.engine->Tests().State().HasSpeakerTest(kDefaultLane));

    // A test on a lane that is no output lane completes when all are stopped.
    rig.engine->Tests().State().speaker[77].completion.reset(
        new TestCompletion{rig.engine.get(), &OnComplete, &fourth});
    // Lane 0 stops both the real test and the one on lane 77, each with the given code.
    rig.engine->StopSpeakerTest(0, ICE_NO_ERROR);
    rig.engine->DoCallbacks();
    EXPECT_EQ(second, std::vector<int32_t>{ICE_NO_ERROR});
    EXPECT_EQ(fourth, std::vector<int32_t>{ICE_NO_ERROR});
    EXPECT_TRUE(third.empty());

    // Stopping a lane without a test does nothing.
    rig.engine->StopSpeakerTest(kDefaultLane, ICE_NO_ERROR);
    rig.engine->StopMicTest(kInputLane, ICE_NO_ERROR);
    rig.engine->DoCallbacks();
    // Each list still holds exactly one code.
    EXPECT_EQ(second.size() + fourth.size(), 2u);
}

TEST(AudioTests, PauseAndStopEndEveryTest) {
    struct Case {
        const char* name;
        bool pause;
        int32_t code;
    };
    for (const Case& c : {Case{"pause", true, ICE_PAUSED}, Case{"stop", false, ICE_STOPPING}}) {
        SCOPED_TRACE(c.name);
        TestRig rig;
        ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
        // Ten frames of recording keep phase 2 playing when the pause or stop arrives.
        rig.Record(kInputLane, 960 * 10);
        ASSERT_EQ(rig.engine->StartMicTestPlay(kInputLane, kDefaultLane, 0, &OnComplete, &rig.done), ENGINE_OK);
        rig.Step();
        if (c.pause) {
            rig.engine->Pause(true);
        } else {
            rig.engine->Stop();
        }
        rig.engine->DoCallbacks();
        EXPECT_EQ(rig.done, std::vector<int32_t>{c.code});
        EXPECT_FALSE(rig.engine->Tests().AnyTest());
        // Ending the test lifts the capture block on the input lane.
        EXPECT_TRUE(rig.engine->Captured().Accepts(kInputLane));
        EXPECT_EQ(rig.engine->Tests().HasRecording(kInputLane), c.pause);  // a stop deletes the recordings

        std::vector<int32_t> spk;
        // A fresh speaker test is ended the same way, and the earlier completion is not called
        // again.
        ASSERT_TRUE(rig.engine->StartSpeakerTest(kDefaultLane, 2, &OnComplete, &spk));
        if (c.pause) {
            rig.engine->Pause(true);
        } else {
            rig.engine->Stop();
        }
        rig.engine->DoCallbacks();
        EXPECT_EQ(spk, std::vector<int32_t>{c.code});
        EXPECT_EQ(rig.done.size(), 1u);
    }
}

TEST(MicTest, StartCodesInTheirOrder) {
    TestRig rig;
    // Lane 9 is not an input lane, so phase 1 does not start.
    EXPECT_FALSE(rig.engine->StartMicTestRecord(9));
    EXPECT_FALSE(rig.engine->Tests().AnyTest());
    struct Case {
        const char* name;
        uint32_t input, output;
        EngineResult result;
    };
    // The checks run in this order: with both lanes missing, the input error wins, and the phase
    // is checked only once both lanes exist.
    const Case before[] = {
        {"no input lane", 9, 99, ENGINE_NO_INPUT_LANE},
        {"no output lane", kInputLane, 99, ENGINE_NO_OUTPUT_LANE},
        {"before phase 1", kInputLane, kDefaultLane, ENGINE_NOT_IN_MIC_PHASE1},
    };
    for (const Case& c : before) EXPECT_EQ(rig.engine->StartMicTestPlay(c.input, c.output, 0, nullptr, nullptr), c.result) << c.name;

    ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
    EXPECT_TRUE(rig.engine->Tests().State().MicTestRecording(kInputLane));
    // A speaker test on the playback lane; the public operations never let both run, so it is put in place.
    rig.engine->Tests().State().speaker[kDefaultLane].type = 0;
    EXPECT_EQ(rig.engine->StartMicTestPlay(kInputLane, kDefaultLane, 0, nullptr, nullptr),
              ENGINE_MIC_TEST_DURING_SPK_TEST);
    // The conflict is per output lane. Lane 2 has no speaker test, so playback there starts and
    // leaves phase 1.
    EXPECT_EQ(rig.engine->StartMicTestPlay(kInputLane, kSecondLane, 0, nullptr, nullptr), ENGINE_OK);
    EXPECT_TRUE(rig.engine->Tests().State().MicTestPlaying(kInputLane));
    EXPECT_FALSE(rig.engine->Tests().State().MicTestRecording(kInputLane));
    // Phase 2 can start only from phase 1.
    EXPECT_EQ(rig.engine->StartMicTestPlay(kInputLane, kSecondLane, 0, nullptr, nullptr), ENGINE_NOT_IN_MIC_PHASE1);
}

TEST(MicTest, RecordsCaptureThenPlaysItBackHereIn60MsFrames) {
    TestRig rig;
    ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
    // Phase 1 takes the lane's captured frames.
    rig.Frame(kInputLane, 0.25f, true);
    rig.Frame(kInputLane, 0.25f, true);
    rig.Tick();
    EXPECT_EQ(rig.engine->Tests().Recording(kInputLane).samples.size(), 1920u);
    EXPECT_TRUE(rig.engine->AcceptsCaptureFrom(kInputLane));

    // 41 full frames with 640 samples left over.
    rig.Record(kInputLane, 41 * 960 + 640);
    ASSERT_EQ(rig.engine->StartMicTestPlay(kInputLane, kDefaultLane, 0, &OnComplete, &rig.done), ENGINE_OK);
    EXPECT_FALSE(rig.engine->Tests().Recording(kInputLane).recording);
    EXPECT_EQ(rig.engine->Tests().Recording(kInputLane).max_samples, 0u);
    // While it plays back, the lane's capture is not sent.
    EXPECT_FALSE(rig.engine->AcceptsCaptureFrom(kInputLane));

    uint32_t elapsed = 0;
    while (rig.done.empty() && elapsed < 5000) {
        rig.Step();
        elapsed += 10;
    }
    EXPECT_EQ(rig.done, std::vector<int32_t>{ICE_NO_ERROR});
    // Frames 0 to 40 play at 10, 60, ..., 2400 ms. At 2460 ms only 640 samples remain, so the test
    // completes.
    EXPECT_EQ(elapsed, 41u * 60);  // the 42nd due check finds less than a frame
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_TAUDIO), 41u);
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), 41u);
    // Sequence numbers start at 0, so 41 frames end at 40.
    EXPECT_EQ(rig.engine->Jitter().LastSeq(), 40);
    // The remainder, shorter than a frame, is not played.
    EXPECT_EQ(rig.engine->Tests().Recording(kInputLane).samples.size(), 640u);
    EXPECT_TRUE(rig.engine->AcceptsCaptureFrom(kInputLane));
    EXPECT_FALSE(rig.engine->Tests().AnyTest());
}

TEST(MicTest, ServerEchoSendsTestAudioAndPlaysWhatComesBack) {
    TestRig rig;
    ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
    rig.Record(kInputLane, 3 * 960);
    // Mode 1 sends each frame to the audio server instead of playing it here.
    ASSERT_EQ(rig.engine->StartMicTestPlay(kInputLane, kDefaultLane, 1, &OnComplete, &rig.done), ENGINE_OK);
    for (int i = 0; i < 13; ++i) rig.Step();  // three frames: 10, 60, 120 ms
    std::vector<std::string> sent = rig.peer.TakeTypes({Packet::TestAudio::kType});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::OUT_TAUDIO), 3u);
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), 0u);
    for (uint16_t i = 0; i < 3; ++i) {
        // Each sent frame is parsed back: sequence numbers 0 to 2 in order, with codec id 21.
        Packet::TestAudio echo(sent[i]);
        EXPECT_EQ(echo.seq_no, i);
        EXPECT_EQ(echo.payload.codec_id, 21);
        // The server sends it back; the engine plays it as test audio.
        rig.peer.SendTo(rig.enginePort(), sent[i]);
        rig.Tick();
    }
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_TAUDIO), 3u);
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), 3u);
    // Six more steps reach 190 ms. Frame 3 falls due at 180 ms and finds no samples, which
    // completes the test.
    for (int i = 0; i < 6; ++i) rig.Step();
    EXPECT_EQ(rig.done, std::vector<int32_t>{ICE_NO_ERROR});
}

TEST(MicTest, CodecThatCannotBeMadeFailsTheTest) {
    TestRig rig;
    // The sender cannot create a codec for this id, so the first frame fails.
    rig.engine->Sender().UseCodecId(99);
    ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
    rig.Record(kInputLane, 2 * 960);
    ASSERT_EQ(rig.engine->StartMicTestPlay(kInputLane, kDefaultLane, 0, &OnComplete, &rig.done), ENGINE_OK);
    rig.Step();
    EXPECT_EQ(rig.log.Count("Failed to create codec for mic test: 99"), 1u);
    // The failure is reported once and ends the test before anything plays.
    EXPECT_EQ(rig.done, std::vector<int32_t>{ICE_AUDIO_TEST_FAILED});
    EXPECT_FALSE(rig.engine->Tests().AnyTest());
    EXPECT_EQ(rig.PlayedOn(kDefaultLane), 0u);
}

TEST(MicTest, RenamingLanesCarriesTheTestsAlong) {
    TestRig rig;
    rig.engine->Lanes().AddInput(6, nullptr);
    ASSERT_TRUE(rig.engine->StartMicTestRecord(kInputLane));
    rig.Record(kInputLane, 5 * 960);
    ASSERT_EQ(rig.engine->StartMicTestPlay(kInputLane, kSecondLane, 0, &OnComplete, &rig.done), ENGINE_OK);
    // The input rename moves the recording, the test and the capture block. The output rename
    // redirects playback to the default lane.
    rig.engine->RenameInputLane(kInputLane, 6);
    rig.engine->RenameTestOutputLane(kSecondLane, kDefaultLane);
    EXPECT_FALSE(rig.engine->Tests().HasRecording(kInputLane));
    EXPECT_EQ(rig.engine->Tests().Recording(6).samples.size(), 5u * 960);
    EXPECT_TRUE(rig.engine->Tests().State().MicTestPlaying(6));
    EXPECT_EQ(rig.engine->Tests().State().mic.at(6).output_lane, kDefaultLane);
    EXPECT_FALSE(rig.engine->Captured().Accepts(6));
    EXPECT_TRUE(rig.engine->Captured().Accepts(kInputLane));
    while (rig.done.empty()) rig.Step();
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_TAUDIO), 5u);

    // A speaker test moves unchanged.
    std::vector<int32_t> spk;
    ASSERT_TRUE(rig.engine->StartSpeakerTest(kDefaultLane, 0, &OnComplete, &spk));
    // One step plays the first frame, so the position is 1 when the test moves.
    rig.Step();
    // A test already on the new lane (only the tests' state can put one there) is interrupted, not lost.
    std::vector<int32_t> displaced;
    rig.engine->Tests().State().speaker[kSecondLane].completion.reset(
        new TestCompletion{rig.engine.get(), &OnComplete, &displaced});
    rig.engine->RenameTestOutputLane(kDefaultLane, kSecondLane);
    // The moved test keeps its place in the list.
    EXPECT_EQ(rig.engine->Tests().State().speaker.at(kSecondLane).position, 1u);
    rig.engine->StopSpeakerTest(kSecondLane, 7);
    rig.engine->DoCallbacks();
    EXPECT_EQ(spk, std::vector<int32_t>{7});
    EXPECT_EQ(displaced, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
}

}  // namespace
