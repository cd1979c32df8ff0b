// Speaker tests and two-phase microphone tests. Test frames enter the receive path as test packets, so they
// are decoded, placed and mixed like voices; every test that started ends with exactly one completion.
#include "engine/wend_engine.h"

#include "codec/codec_manager.h"
#include "engine/ice_error.h"
#include "foundation/clock_time.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/codec.h"

#include <vector>

namespace {

// Hands the completion to the trampoline, which queues the game's function; the test keeps nothing.
void Complete(TestCompletionPtr& completion, int32_t code) {
    if (completion) WendEngine::DeferCallback_helper(completion.release(), code);
}

TestCompletionPtr MakeCompletion(WendEngine* engine, ICECompletionFunction function, void* user) {
    if (!function) return nullptr;
    return std::make_unique<TestCompletion>(TestCompletion{engine, function, user});
}

// Moves the test of one lane to another unchanged; a test already there is interrupted, so it still completes
// once. False when the first lane has no test.
template <class Test>
bool MoveTest(std::map<uint32_t, Test>& tests, uint32_t from, uint32_t to) {
    auto found = tests.find(from);
    if (found == tests.end()) return false;
    Test moved = std::move(found->second);
    tests.erase(found);
    if (auto displaced = tests.find(to); displaced != tests.end()) {
        Complete(displaced->second.completion, ICE_AUDIO_TEST_INTERRUPTED);
        tests.erase(displaced);
    }
    tests[to] = std::move(moved);
    return true;
}

TimeValue TickNow() {
    TimeValue now;
    TimeNowFromTicks(&now);
    return now;
}

}  // namespace

bool WendEngine::AudioTestActive() const { return tests_.AnyTest(); }

void WendEngine::EndAllTests() {
    auto speaker = std::move(tests_.speaker);
    auto mic = std::move(tests_.mic);
    tests_.speaker.clear();
    tests_.mic.clear();
    SyncMicPlaybackLanes();
    for (auto& [lane, test] : speaker) Complete(test.completion, ICE_AUDIO_TEST_INTERRUPTED);
    for (auto& [lane, test] : mic) Complete(test.completion, ICE_AUDIO_TEST_INTERRUPTED);
}

void WendEngine::SyncMicPlaybackLanes() {
    std::set<uint32_t> playing;
    for (const auto& [lane, test] : tests_.mic) {
        if (test.playing) playing.insert(lane);
    }
    captured_.SetPlaybackLanes(std::move(playing));
}

bool WendEngine::StartSpeakerTest(uint32_t outputLaneId, int32_t type, ICECompletionFunction completion, void* user) {
    ScopedLock main(&mainLock_);
    const ClipList* clips = tests_.Clips(type);
    if (!clips) {
        // Refused before anything changes: a test without clips could never run or end.
        if (logger_) logger_->Error("WendEngine::StartSpeakerTest", "Unknown speaker test type %d\n", type);
        return false;
    }
    if (tests_.AnyTest()) EndAllTests();
    SpeakerTest& test = tests_.speaker[outputLaneId];
    test.type = type;
    test.active = true;
    test.completion = MakeCompletion(this, completion, user);
    test.position = 0;
    // Far from the last received number, so the first frame starts a new stream for the sequence check.
    test.seq = static_cast<uint16_t>(jitter_.LastSeq() + 500);
    test.start = TickNow();
    test.clips = clips;
    return true;
}

void WendEngine::StopSpeakerTest(uint32_t outputLaneId, int32_t code) {
    ScopedLock main(&mainLock_);
    if (outputLaneId != 0) {
        auto found = tests_.speaker.find(outputLaneId);
        if (found == tests_.speaker.end()) return;
        TestCompletionPtr completion = std::move(found->second.completion);
        tests_.speaker.erase(found);
        Complete(completion, code);
        return;
    }
    // Every test completes, also one whose lane is gone.
    auto stopped = std::move(tests_.speaker);
    tests_.speaker.clear();
    for (auto& [lane, test] : stopped) Complete(test.completion, code);
}

void WendEngine::spktest_tick() {
    if (tests_.speaker.empty()) return;
    const TimeValue now = TickNow();
    std::vector<uint32_t> due;
    for (auto& [lane, test] : tests_.speaker) {
        if (laneTable_.HasOutput(lane) && TestFrameDue(test.start, test.position, now)) due.push_back(lane);
    }
    for (uint32_t lane : due) {
        auto found = tests_.speaker.find(lane);
        if (found == tests_.speaker.end()) continue;
        SpeakerTest& test = found->second;
        const ClipList& clips = *test.clips;
        if (test.position >= clips.size() || !clips[test.position].samples) {
            StopSpeakerTest(lane, ICE_NO_ERROR);
            continue;
        }
        const ClipFrame& frame = clips[test.position++];

        Packet::AudioPos packet;
        packet.SetLogger(logger_.get());
        packet.seq_no = test.seq++;
        packet.CliAng = 0;
        Packet::AudioStreamPos stream;
        stream.channel = 0;
        stream.ChanAng = static_cast<uint16_t>(frame.angle);
        const uint32_t n = AudioTestClips::kFrameSamples;
        stream.payload.SetSamples(std::make_shared<std::vector<float>>(frame.samples, frame.samples + n), n, false);
        stream.payload.sample_rate = AudioPayload::kWireRate;
        stream.payload.codec = nullptr;
        stream.payload.codec_id = sender_.CodecId();
        // Off the default lane the frame takes the second output path's route and plays without direction.
        stream.payload.flags = lane == laneTable_.DefaultOutput() ? 0 : 2;
        packet.streams.push_back(std::move(stream));
        handle_audio_packet(packet, true, rotation_.Active().direction_speed, rotation_.Active().roll_speed);
    }
}

void WendEngine::StartMicRecording(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    MicRecording& recording = micRecordings_[inputLaneId];
    recording.samples.clear();
    recording.max_samples = 160000;
    recording.recording = true;
    recording.next_seq = 0;
}

void WendEngine::StopMicRecording(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    auto found = micRecordings_.find(inputLaneId);
    if (found == micRecordings_.end()) return;
    found->second.recording = false;
    found->second.max_samples = 0;
}

bool WendEngine::StartMicTestRecord(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    if (!laneTable_.HasInput(inputLaneId)) return false;
    if (tests_.AnyTest()) EndAllTests();
    MicTest& test = tests_.mic[inputLaneId];
    test.server_echo = 0;
    test.playing = false;
    test.recording = true;
    test.completion.reset();
    test.output_lane = 0;
    test.frames_played = 0;
    test.start = TickNow();
    StartMicRecording(inputLaneId);
    return true;
}

EngineResult WendEngine::StartMicTestPlay(uint32_t inputLaneId, uint32_t outputLaneId, int32_t serverEcho,
                                          ICECompletionFunction completion, void* user) {
    ScopedLock main(&mainLock_);
    if (!laneTable_.HasInput(inputLaneId)) return ENGINE_NO_INPUT_LANE;
    if (!laneTable_.HasOutput(outputLaneId)) return ENGINE_NO_OUTPUT_LANE;
    if (!tests_.MicTestRecording(inputLaneId)) return ENGINE_NOT_IN_MIC_PHASE1;
    if (tests_.HasSpeakerTest(outputLaneId)) return ENGINE_MIC_TEST_DURING_SPK_TEST;
    StopMicRecording(inputLaneId);
    MicTest& test = tests_.mic[inputLaneId];
    test.playing = true;
    test.recording = false;
    test.server_echo = serverEcho;
    test.completion = MakeCompletion(this, completion, user);
    test.output_lane = outputLaneId;
    test.frames_played = 0;
    SyncMicPlaybackLanes();
    return ENGINE_OK;
}

void WendEngine::mictest_tick(uint32_t inputLaneId, MicRecording& recording) {
    constexpr const char* kTag = "WendEngine::mictest_tick";
    auto found = tests_.mic.find(inputLaneId);
    if (found == tests_.mic.end() || !found->second.playing) return;
    MicTest& test = found->second;
    if (!TestFrameDue(test.start, test.frames_played, TickNow())) return;
    ++test.frames_played;

    const uint32_t n = config_.input_format.samples_per_packet;
    if (n == 0 || recording.samples.size() < n) {
        StopMicTest(inputLaneId, ICE_NO_ERROR);
        return;
    }
    auto samples = std::make_shared<std::vector<float>>(recording.samples.begin(), recording.samples.begin() + n);
    recording.samples.erase(recording.samples.begin(), recording.samples.begin() + n);

    Codec* codec = sender_.EnsureCodec(false);
    {
        if (!codec) {
            if (logger_) logger_->Critical(kTag, "Failed to create codec for mic test: %u\n", sender_.CodecId());
            StopMicTest(inputLaneId, ICE_AUDIO_TEST_FAILED);
            return;
        }
    }
    Packet::TestAudio packet;
    packet.SetLogger(logger_.get());
    codec->SetRate(config_.transmit_rate);
    packet.payload.codec = codec;
    packet.payload.codec_id = codec->GetId();
    packet.payload.SetSamples(std::move(samples), n, true);
    packet.payload.sample_rate = config_.transmit_rate;
    packet.seq_no = recording.next_seq++;
    packet.payload.ApplyGain(1.0f);

    if (test.server_echo == 0) {
        handle_packet(packet);
    } else {
        Send(link_.Server().ToU32(), link_.ServerPort(), packet);
        link_.Count(PacketCounters::OUT_TAUDIO);
    }
}

void WendEngine::StopMicTest(uint32_t inputLaneId, int32_t code) {
    ScopedLock main(&mainLock_);
    if (inputLaneId != 0) {
        auto found = tests_.mic.find(inputLaneId);
        if (found == tests_.mic.end()) return;
        StopMicRecording(inputLaneId);
        TestCompletionPtr completion = std::move(found->second.completion);
        tests_.mic.erase(found);
        SyncMicPlaybackLanes();
        Complete(completion, code);
        return;
    }
    auto stopped = std::move(tests_.mic);
    tests_.mic.clear();
    SyncMicPlaybackLanes();
    for (auto& [lane, test] : stopped) {
        StopMicRecording(lane);
        Complete(test.completion, code);
    }
}

void WendEngine::RenameInputLane(uint32_t oldLaneId, uint32_t newLaneId) {
    ScopedLock main(&mainLock_);
    if (oldLaneId == newLaneId || !MoveTest(tests_.mic, oldLaneId, newLaneId)) return;
    if (auto recording = micRecordings_.find(oldLaneId); recording != micRecordings_.end()) {
        micRecordings_[newLaneId] = recording->second;
        micRecordings_.erase(recording);
    }
    SyncMicPlaybackLanes();
}

void WendEngine::RenameTestOutputLane(uint32_t oldLaneId, uint32_t newLaneId) {
    ScopedLock main(&mainLock_);
    if (oldLaneId == newLaneId) return;
    for (auto& [lane, test] : tests_.mic) {
        if (test.output_lane == oldLaneId) test.output_lane = newLaneId;
    }
    MoveTest(tests_.speaker, oldLaneId, newLaneId);
}
