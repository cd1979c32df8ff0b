// Speaker tests, two-phase microphone tests and the recordings of input lanes. Every test that started ends
// with exactly one completion.
#include "engine/audio_tests.h"

#include "engine/capture_queue.h"
#include "engine/ice_error.h"
#include "engine/lane_table.h"
#include "foundation/clock_time.h"
#include "foundation/logger.h"
#include "protocol/audio_payload.h"
#include "protocol/audio_pos.h"

#include <set>
#include <utility>

namespace {

// Reads the millisecond tick that TestFrameDue paces against, so a test's start and every later
// due check come from the same clock.
TimeValue TestClockNow() {
    TimeValue now;
    TimeNowFromTicks(&now);
    return now;
}

}  // namespace

AudioTests::AudioTests(Logger* logger, AudioEngineLink& owner, CaptureQueue& capture, Trampoline trampoline)
    : logger_(logger), owner_(owner), capture_(capture), trampoline_(trampoline) {}

// Null when the game gave no function, which makes every later Complete for that test do nothing;
// otherwise the completion holds the owner link, the function and the user pointer.
TestCompletionPtr AudioTests::MakeCompletion(ICECompletionFunction function, void* user) {
    if (!function) return nullptr;
    return std::make_unique<TestCompletion>(TestCompletion{&owner_, function, user});
}

// Hands the completion to the trampoline, which queues the game's function; the test keeps nothing.
void AudioTests::Complete(TestCompletionPtr& completion, int32_t code) {
    // release leaves the test's pointer null, so calling Complete again on the same test does
    // nothing and the completion goes out at most once.
    if (completion) trampoline_(completion.release(), code);
}

// Moves the test of one lane to another unchanged; a test already there is interrupted, so it still completes
// once. False when the first lane has no test.
template <class Test>
bool AudioTests::MoveTest(std::map<uint32_t, Test>& tests, uint32_t from, uint32_t to) {
    auto found = tests.find(from);
    if (found == tests.end()) return false;
    // Taking the test out first lets a test already at `to` be completed and erased before the
    // moved one claims the key, so tests[to] below always creates a fresh entry; with from equal
    // to to the test simply goes back in.
    Test moved = std::move(found->second);
    tests.erase(found);
    if (auto displaced = tests.find(to); displaced != tests.end()) {
        Complete(displaced->second.completion, ICE_AUDIO_TEST_INTERRUPTED);
        tests.erase(displaced);
    }
    tests[to] = std::move(moved);
    return true;
}

void AudioTests::InterruptAll() {
    // Both maps are emptied and the playback set synced before any completion is delivered, so the
    // trampoline sees no test left; the clears are needed because a moved-from map is left valid
    // but unspecified.
    auto speaker = std::move(state_.speaker);
    auto mic = std::move(state_.mic);
    state_.speaker.clear();
    state_.mic.clear();
    SyncPlaybackLanes();
    for (auto& [lane, test] : speaker) Complete(test.completion, ICE_AUDIO_TEST_INTERRUPTED);
    for (auto& [lane, test] : mic) Complete(test.completion, ICE_AUDIO_TEST_INTERRUPTED);
}

// Rebuilds the capture queue's playback set from the mic tests in phase 2, keyed by input lane; it
// runs after changes to which mic tests play or under which lane id.
void AudioTests::SyncPlaybackLanes() {
    std::set<uint32_t> playing;
    for (const auto& [lane, test] : state_.mic) {
        if (test.playing) playing.insert(lane);
    }
    capture_.SetPlaybackLanes(std::move(playing));
}

// Returns false only for an unknown type. Any running test of either kind is interrupted first, so
// the entry made here is always new; start is set now, but the first SpeakerTick resets it, since
// frame 0 restarts the clock.
bool AudioTests::StartSpeaker(uint32_t outputLane, int32_t type, ICECompletionFunction completion, void* user,
                              uint16_t firstSeq) {
    const ClipList* clips = state_.Clips(type);
    if (!clips) {
        // Refused before anything changes: a test without clips could never run or end.
        if (logger_) logger_->Error("WendEngine::StartSpeakerTest", "Unknown speaker test type %d\n", type);
        return false;
    }
    if (state_.AnyTest()) InterruptAll();
    SpeakerTest& test = state_.speaker[outputLane];
    test.type = type;
    test.active = true;
    test.completion = MakeCompletion(completion, user);
    test.position = 0;
    test.seq = firstSeq;
    test.start = TestClockNow();
    test.clips = clips;
    return true;
}

// Lane 0 means every lane, as in HasSpeakerTest; an unknown lane does nothing. The entry is erased
// before Complete, so the map no longer holds the test when the completion is delivered.
void AudioTests::StopSpeaker(uint32_t outputLane, int32_t code) {
    if (outputLane != 0) {
        auto found = state_.speaker.find(outputLane);
        if (found == state_.speaker.end()) return;
        TestCompletionPtr completion = std::move(found->second.completion);
        state_.speaker.erase(found);
        Complete(completion, code);
        return;
    }
    // Every test completes, also one whose lane is gone.
    auto stopped = std::move(state_.speaker);
    state_.speaker.clear();
    for (auto& [lane, test] : stopped) Complete(test.completion, code);
}

// Ends speaker tests whose own lane is no longer an output and mic tests in phase 2 whose playback
// output is gone; a mic test still recording is kept whatever its output_lane.
void AudioTests::StopOffLanes(const LaneTable& lanes, int32_t code) {
    for (auto it = state_.speaker.begin(); it != state_.speaker.end();) {
        if (lanes.HasOutput(it->first)) {
            ++it;
            continue;
        }
        TestCompletionPtr completion = std::move(it->second.completion);
        it = state_.speaker.erase(it);
        Complete(completion, code);
    }
    // Input lanes are gathered first because StopMic erases from state_.mic, which would break
    // this iteration.
    std::vector<uint32_t> lost;
    for (const auto& [inputLane, test] : state_.mic) {
        if (test.playing && !lanes.HasOutput(test.output_lane)) lost.push_back(inputLane);
    }
    for (uint32_t inputLane : lost) StopMic(inputLane, code);
}

// Due lanes are gathered first because StopSpeaker erases entries, and each is found again in case
// the map changed meanwhile. A lane without an output is skipped without touching its clock or
// position, so its test waits.
void AudioTests::SpeakerTick(const LaneTable& lanes, uint8_t codecId,
                             const std::function<void(Packet::AudioPos&)>& play) {
    if (state_.speaker.empty()) return;
    const TimeValue now = TestClockNow();
    std::vector<uint32_t> due;
    for (auto& [lane, test] : state_.speaker) {
        if (lanes.HasOutput(lane) && TestFrameDue(test.start, test.position, now)) due.push_back(lane);
    }
    for (uint32_t lane : due) {
        auto found = state_.speaker.find(lane);
        if (found == state_.speaker.end()) continue;
        SpeakerTest& test = found->second;
        const ClipList& clips = *test.clips;
        // Running past the list ends the test normally when the next frame is due: the
        // position-clip list has 5 x 34 = 170 frames, so it completes at 170 x 60 - 10 = 10190 ms
        // after the first frame.
        if (test.position >= clips.size() || !clips[test.position].samples) {
            StopSpeaker(lane, ICE_NO_ERROR);
            continue;
        }
        const ClipFrame& frame = clips[test.position++];

        Packet::AudioPos packet;
        packet.SetLogger(logger_);
        // seq is 16-bit and wraps from 65535 to 0.
        packet.seq_no = test.seq++;
        packet.CliAng = 0;
        Packet::AudioStreamPos stream;
        stream.channel = 0;
        stream.ChanAng = static_cast<uint16_t>(frame.angle);
        const uint32_t n = AudioTestClips::kFrameSamples;
        // The 960 samples are copied into a new shared buffer, so the payload owns its data rather
        // than pointing into the constant table.
        stream.payload.SetSamples(std::make_shared<std::vector<float>>(frame.samples, frame.samples + n), n, false);
        stream.payload.sample_rate = AudioPayload::kWireRate;
        stream.payload.codec = nullptr;
        stream.payload.codec_id = codecId;
        // Off the default lane the frame takes the second output path's route and plays without direction.
        stream.payload.flags = lane == lanes.DefaultOutput() ? 0 : 2;
        packet.streams.push_back(std::move(stream));
        play(packet);
    }
}

// Starts or restarts the lane's recording from empty, capped at 160000 samples.
void AudioTests::StartRecording(uint32_t inputLane) {
    MicRecording& recording = recordings_[inputLane];
    recording.samples.clear();
    recording.max_samples = 160000;
    recording.recording = true;
    recording.next_seq = 0;
}

void AudioTests::StopRecording(uint32_t inputLane) {
    auto found = recordings_.find(inputLane);
    if (found == recordings_.end()) return;
    found->second.recording = false;
    // The samples stay for phase-2 playback; max_samples 0 would mean no cap in Record, but the
    // cleared flag already stops appends.
    found->second.max_samples = 0;
}

void AudioTests::Record(const float* samples, uint32_t count) {
    for (auto& [id, recording] : recordings_) {
        // The cap is checked before appending, so a whole block still goes in: at 159999 samples a
        // 320-sample block leaves 160319.
        if (recording.recording && (recording.max_samples == 0 || recording.samples.size() < recording.max_samples)) {
            recording.samples.insert(recording.samples.end(), samples, samples + count);
        }
    }
}

// Phase 1: interrupts any test, then resets the lane's entry without a completion; the game's
// completion comes only with StartMicPlay.
void AudioTests::StartMicRecord(uint32_t inputLane) {
    if (state_.AnyTest()) InterruptAll();
    MicTest& test = state_.mic[inputLane];
    test.server_echo = 0;
    test.playing = false;
    test.recording = true;
    test.completion.reset();
    test.output_lane = 0;
    test.frames_played = 0;
    test.start = TestClockNow();
    StartRecording(inputLane);
}

// Phase 2 needs the lane in phase 1 and no speaker test on outputLane (lane 0: on any lane).
// Recording stops but its samples stay for TakeMicFrame, and frames_played 0 makes the first due
// check restart the clock.
EngineResult AudioTests::StartMicPlay(uint32_t inputLane, uint32_t outputLane, int32_t serverEcho,
                                      ICECompletionFunction completion, void* user) {
    if (!state_.MicTestRecording(inputLane)) return ENGINE_NOT_IN_MIC_PHASE1;
    if (state_.HasSpeakerTest(outputLane)) return ENGINE_MIC_TEST_DURING_SPK_TEST;
    StopRecording(inputLane);
    MicTest& test = state_.mic[inputLane];
    test.playing = true;
    test.recording = false;
    test.server_echo = serverEcho;
    test.completion = MakeCompletion(completion, user);
    test.output_lane = outputLane;
    test.frames_played = 0;
    SyncPlaybackLanes();
    return ENGINE_OK;
}

// Lane 0 stops every mic test. Each stopped lane also stops its recording, and the playback set is
// synced before any completion goes out.
void AudioTests::StopMic(uint32_t inputLane, int32_t code) {
    if (inputLane != 0) {
        auto found = state_.mic.find(inputLane);
        if (found == state_.mic.end()) return;
        StopRecording(inputLane);
        TestCompletionPtr completion = std::move(found->second.completion);
        state_.mic.erase(found);
        SyncPlaybackLanes();
        Complete(completion, code);
        return;
    }
    auto stopped = std::move(state_.mic);
    state_.mic.clear();
    SyncPlaybackLanes();
    for (auto& [lane, test] : stopped) {
        StopRecording(lane);
        Complete(test.completion, code);
    }
}

// Once the lane's phase-2 frame is due, takes the next frameSamples recorded samples off the
// front. With 160000 samples and 960 per frame, 166 frames play; the 167th due check finds 640
// left and ends the test with ICE_NO_ERROR.
std::shared_ptr<std::vector<float>> AudioTests::TakeMicFrame(uint32_t inputLane, MicRecording& recording,
                                                             uint32_t frameSamples) {
    auto found = state_.mic.find(inputLane);
    if (found == state_.mic.end() || !found->second.playing) return nullptr;
    MicTest& test = found->second;
    if (!TestFrameDue(test.start, test.frames_played, TestClockNow())) return nullptr;
    ++test.frames_played;
    if (frameSamples == 0 || recording.samples.size() < frameSamples) {
        StopMic(inputLane, ICE_NO_ERROR);
        return nullptr;
    }
    auto frame = std::make_shared<std::vector<float>>(recording.samples.begin(),
                                                      recording.samples.begin() + frameSamples);
    recording.samples.erase(recording.samples.begin(), recording.samples.begin() + frameSamples);
    return frame;
}

// 0 for a lane without a mic test, the same value as local playback.
int32_t AudioTests::ServerEcho(uint32_t inputLane) const {
    auto found = state_.mic.find(inputLane);
    return found == state_.mic.end() ? 0 : found->second.server_echo;
}

// The recording follows only when a test moved, replacing any recording under newLane, and the
// playback set is rebuilt because it is keyed by input lane.
void AudioTests::RenameInput(uint32_t oldLane, uint32_t newLane) {
    if (oldLane == newLane || !MoveTest(state_.mic, oldLane, newLane)) return;
    if (auto recording = recordings_.find(oldLane); recording != recordings_.end()) {
        recordings_[newLane] = std::move(recording->second);
        recordings_.erase(recording);
    }
    SyncPlaybackLanes();
}

// Mic tests follow the output through their output_lane field, speaker tests through their key; a
// speaker test already on newLane is interrupted by MoveTest.
void AudioTests::RenameOutput(uint32_t oldLane, uint32_t newLane) {
    if (oldLane == newLane) return;
    for (auto& [lane, test] : state_.mic) {
        if (test.output_lane == oldLane) test.output_lane = newLane;
    }
    MoveTest(state_.speaker, oldLane, newLane);
}
