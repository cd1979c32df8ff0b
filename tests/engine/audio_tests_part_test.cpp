// The audio tests on their own, on a stepped clock, with a trampoline that hands completions straight back:
// who interrupts whom, the microphone phases and their frames, speaker frames per lane, and renamed lanes.
#include "engine/audio_tests.h"

#include "audio/lanes/engine_link.h"
#include "engine/capture_queue.h"
#include "engine/ice_error.h"
#include "engine/lane_table.h"
#include "platform/clock.h"
#include "protocol/audio_pos.h"

#include <gtest/gtest.h>

namespace {

// An owner that is never asked for anything: the trampoline below does not go through it.
class SilentOwner : public AudioEngineLink {
public:
    void QueueCapturedAudio(uint32_t, std::unique_ptr<float[]>, uint8_t, uint8_t, float) override {}
    bool AcceptsCaptureFrom(uint32_t) override { return true; }
    std::shared_ptr<Logger> GetLogger() override { return nullptr; }
    int32_t GetJitterDepth() const override { return 2; }
    void AddZerosToFilters(uint32_t) override {}
    void DeferCallback(std::unique_ptr<DeferredCallback>) override {}
};

// Trampoline handed to AudioTests. It takes ownership of the completion, calls its function with
// the code and user pointer, and deletes it on return, so each code is delivered inside the call
// that ended the test, with no callback pump.
void CompleteAtOnceForTest(TestCompletion* completion, int32_t code) {
    std::unique_ptr<TestCompletion> owned(completion);
    owned->function(code, owned->user);
}

// user must point to a std::vector<int32_t>. Each completion appends its code, so the vector shows
// both how many times a test ended and with what code.
void CollectCode(int32_t code, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(code); }

// Members are built in declaration order: clock comes before the scoped source made from it, and
// owner and capture come before tests, which is given both.
struct TestsFixture {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    SilentOwner owner;
    CaptureQueue capture{nullptr};
    AudioTests tests{nullptr, owner, capture, &CompleteAtOnceForTest};
    LaneTable lanes;

    TestsFixture() {
        clock.SetTickMs(100000);
        // Output lanes 1 and 2 exist, with 1 as the default; the speaker and mic playbacks below
        // target these lanes.
        for (uint32_t id : {1u, 2u}) lanes.AddOutput(id, OutputLaneEntry{});
        lanes.SetDefaultOutput(1);
    }
    // The speaker frames that play in one tick, after ms more milliseconds.
    std::vector<uint16_t> seqs;
    std::vector<uint8_t> flags;
    // Advances the manual clock, runs one speaker tick over the fixture's lanes and counts the
    // packets emitted. Each packet's seq_no and first-stream flags accumulate in seqs and flags
    // across calls; at(0) throws if a packet has no stream.
    size_t SpeakerStep(uint32_t ms) {
        clock.AdvanceMs(ms);
        size_t n = 0;
        tests.SpeakerTick(lanes, 21, [&](Packet::AudioPos& packet) {
            ++n;
            seqs.push_back(packet.seq_no);
            flags.push_back(packet.streams.at(0).payload.flags);
        });
        return n;
    }
};

TEST(AudioTestsPart, EachTestCompletesOnceAndANewOneInterruptsTheOthers) {
    TestsFixture f;
    std::vector<int32_t> speaker, mic, refused, elsewhere;
    ASSERT_TRUE(f.tests.StartSpeaker(1, 0, &CollectCode, &speaker, 0));
    f.tests.StartMicRecord(5);
    // Starting the mic recording interrupted the speaker test, and the trampoline has already
    // delivered the code.
    EXPECT_EQ(speaker, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED});
    EXPECT_TRUE(f.tests.State().MicTestRecording(5));
    EXPECT_FALSE(f.tests.StartSpeaker(1, 3, &CollectCode, &refused, 0)) << "no such type";
    EXPECT_TRUE(f.tests.State().MicTestRecording(5)) << "a refused start changes nothing";
    ASSERT_TRUE(f.tests.StartSpeaker(2, 2, &CollectCode, &elsewhere, 0));
    EXPECT_TRUE(f.tests.State().mic.empty()) << "phase 1 has no completion to call";
    EXPECT_TRUE(f.tests.Recording(5).recording) << "the recording goes on";
    // Lane 0 reaches the test on lane 2 and ends it with 7. The second stop finds no test, so 8 is
    // never delivered.
    f.tests.StopSpeaker(0, 7);
    f.tests.StopSpeaker(0, 8);
    EXPECT_EQ(elsewhere, std::vector<int32_t>{7});
    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(f.tests.AnyTest());
}

TEST(AudioTestsPart, MicrophonePhasesAndTheCaptureTheyHold) {
    TestsFixture f;
    std::vector<int32_t> done;
    EXPECT_EQ(f.tests.StartMicPlay(5, 1, 0, &CollectCode, &done), ENGINE_NOT_IN_MIC_PHASE1);
    f.tests.StartMicRecord(5);
    const std::vector<float> frame(960, 0.25f);
    f.tests.Record(frame.data(), 960);
    EXPECT_EQ(f.tests.Recording(5).samples.size(), 960u);
    // operator[] creates a speaker entry on output lane 1, which is the lane the playback below
    // asks for.
    f.tests.State().speaker[1].type = 0;  // only the state lets both kinds stand together
    EXPECT_EQ(f.tests.StartMicPlay(5, 1, 0, &CollectCode, &done), ENGINE_MIC_TEST_DURING_SPK_TEST);
    f.tests.State().speaker.clear();
    // Once the speaker entry is gone, mode 1 to output lane 2 succeeds, and ServerEcho then
    // reports that mode for lane 5.
    ASSERT_EQ(f.tests.StartMicPlay(5, 2, 1, &CollectCode, &done), ENGINE_OK);
    EXPECT_FALSE(f.capture.Accepts(5)) << "the lane's capture is not sent while it plays back";
    EXPECT_TRUE(f.capture.Accepts(6));
    EXPECT_EQ(f.tests.ServerEcho(5), 1);
    f.tests.Record(frame.data(), 960);
    EXPECT_EQ(f.tests.Recording(5).samples.size(), 960u) << "phase 2 records no more";
    EXPECT_EQ(f.tests.StartMicPlay(5, 2, 1, &CollectCode, &done), ENGINE_NOT_IN_MIC_PHASE1);
    f.tests.StopMic(5, 9);
    EXPECT_EQ(done, std::vector<int32_t>{9});
    EXPECT_TRUE(f.capture.Accepts(5));
    EXPECT_TRUE(f.tests.HasRecording(5)) << "stopping keeps the recording";
}

TEST(AudioTestsPart, PhaseTwoTakesWholeFramesOnTheTestPace) {
    TestsFixture f;
    std::vector<int32_t> done;
    f.tests.StartMicRecord(5);
    MicRecording& recording = f.tests.Recording(5);
    // Two full frames plus 100 samples. The 0.5 at index 960 marks the first sample of the second
    // frame.
    recording.samples.assign(2 * 960 + 100, 0.0f);
    recording.samples[960] = 0.5f;
    ASSERT_EQ(f.tests.StartMicPlay(5, 1, 0, &CollectCode, &done), ENGINE_OK);
    auto first = f.tests.TakeMicFrame(5, recording, 960);
    ASSERT_TRUE(first) << "the first frame is due at once";
    EXPECT_EQ(first->size(), 960u);
    // Frame 1 is due 60 - 10 = 50 ms after the first frame, so 49 ms is one short.
    f.clock.AdvanceMs(49);
    EXPECT_FALSE(f.tests.TakeMicFrame(5, recording, 960)) << "frame 1 is due after 50 ms";
    f.clock.AdvanceMs(1);
    auto second = f.tests.TakeMicFrame(5, recording, 960);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], 0.5f) << "frames come off the front";
    EXPECT_EQ(recording.samples.size(), 100u);
    // 110 ms have now passed, when frame 2 falls due. Only 100 samples remain, so the take fails
    // and ends the test.
    f.clock.AdvanceMs(60);
    EXPECT_FALSE(f.tests.TakeMicFrame(5, recording, 960));
    EXPECT_EQ(done, std::vector<int32_t>{ICE_NO_ERROR}) << "less than a frame left ends the test";
    EXPECT_EQ(recording.samples.size(), 100u);
    EXPECT_FALSE(f.tests.TakeMicFrame(5, recording, 960)) << "no test, no frame";
}

TEST(AudioTestsPart, SpeakerFramesPlayOnTheirLaneInTurn) {
    TestsFixture f;
    std::vector<int32_t> done;
    // The last argument is the first sequence number, so the frames below carry 4000 and 4001.
    ASSERT_TRUE(f.tests.StartSpeaker(2, 1, &CollectCode, &done, 4000));
    EXPECT_EQ(f.SpeakerStep(0), 1u);
    EXPECT_EQ(f.SpeakerStep(49), 0u);
    EXPECT_EQ(f.SpeakerStep(1), 1u);
    EXPECT_EQ(f.seqs, (std::vector<uint16_t>{4000, 4001}));
    EXPECT_EQ(f.flags, (std::vector<uint8_t>{2, 2})) << "off the default lane";
    // A lane that left the table waits; the test is still there when it comes back.
    f.lanes.RemoveOutput(2);
    // 60 ms later frame 2 would be due, but lane 2 is absent, so nothing plays.
    EXPECT_EQ(f.SpeakerStep(60), 0u);
    f.lanes.AddOutput(2, OutputLaneEntry{});
    // frames starts at the two already played. The loop runs up to 200 steps of 60 ms and stops
    // once the completion arrives; the total must equal the list length, so no frame was dropped
    // while the lane was gone.
    size_t frames = 2;
    for (int i = 0; i < 200 && done.empty(); ++i) frames += f.SpeakerStep(60);
    EXPECT_EQ(frames, f.tests.State().clipLists[1].size());
    EXPECT_EQ(done, std::vector<int32_t>{ICE_NO_ERROR});
}

TEST(AudioTestsPart, RenamedLanesCarryTheirTests) {
    TestsFixture f;
    std::vector<int32_t> mic, moved, displaced;
    f.tests.StartMicRecord(5);
    f.tests.Recording(5).samples.assign(3 * 960, 0.0f);
    ASSERT_EQ(f.tests.StartMicPlay(5, 2, 0, &CollectCode, &mic), ENGINE_OK);
    // Renaming input 5 to 6 moves the mic test, its recording and the capture block. Renaming
    // output 2 to 1 changes the lane the playback goes to.
    f.tests.RenameInput(5, 6);
    f.tests.RenameOutput(2, 1);
    EXPECT_TRUE(f.tests.State().MicTestPlaying(6));
    EXPECT_EQ(f.tests.State().mic.at(6).output_lane, 1u);
    EXPECT_FALSE(f.tests.HasRecording(5));
    EXPECT_EQ(f.tests.Recording(6).samples.size(), 3u * 960);
    EXPECT_FALSE(f.capture.Accepts(6));
    EXPECT_TRUE(f.capture.Accepts(5));
    // Lane 0 reaches the mic test that now sits on lane 6.
    f.tests.StopMic(0, 3);
    EXPECT_EQ(mic, std::vector<int32_t>{3});

    ASSERT_TRUE(f.tests.StartSpeaker(1, 0, &CollectCode, &moved, 0));
    // A second test is placed on lane 2 through the state alone, so the rename below has to
    // displace it.
    f.tests.State().speaker[2].completion.reset(new TestCompletion{&f.owner, &CollectCode, &displaced});
    f.tests.RenameOutput(1, 2);
    EXPECT_EQ(displaced, std::vector<int32_t>{ICE_AUDIO_TEST_INTERRUPTED}) << "displaced, not lost";
    EXPECT_TRUE(f.tests.State().HasSpeakerTest(2));
    EXPECT_FALSE(f.tests.State().HasSpeakerTest(1));
    f.tests.StopSpeaker(2, 4);
    EXPECT_EQ(moved, std::vector<int32_t>{4});
}

TEST(AudioTestsPart, RecordingsFillUpToTheirLimit) {
    TestsFixture f;
    f.tests.StartRecording(3);
    f.tests.Recording(3).max_samples = 1500;
    f.tests.Recording(4);  // a recording that is not recording
    const std::vector<float> frame(960, 0.1f);
    // The results match appending only while the size is below 1500: 0 becomes 960, then 1920, and
    // at 1920 the third frame is not taken.
    for (int i = 0; i < 3; ++i) f.tests.Record(frame.data(), 960);
    EXPECT_EQ(f.tests.Recording(3).samples.size(), 1920u) << "passes the limit by less than a frame";
    EXPECT_TRUE(f.tests.Recording(4).samples.empty());
    // Stopping zeroes the limit, after which Record adds nothing. The samples stay until
    // ClearRecordings removes them.
    f.tests.StopRecording(3);
    EXPECT_EQ(f.tests.Recording(3).max_samples, 0u);
    f.tests.Record(frame.data(), 960);
    EXPECT_EQ(f.tests.Recording(3).samples.size(), 1920u);
    f.tests.ClearRecordings();
    EXPECT_FALSE(f.tests.HasRecording(3));
}

}  // namespace
