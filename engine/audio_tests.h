#pragma once
// The audio tests: speaker tests that play test sound through an output lane from fixed directions, and
// two-phase microphone tests that record an input lane and play the recording back, here or through the
// audio server; the recordings of input lanes; and the completion of every test, handed once to a
// trampoline that queues it for the game. Starting any test ends every other first. The engine feeds the
// frames due into its receive path, so they are decoded, placed and mixed like voices.
//
// Guarded by the engine's main lock (see wend_engine.h). It tells the capture queue which input lanes play
// back, under the capture lock that queue owns.

#include "engine/audio_test_state.h"
#include "engine/engine_result.h"
#include "engine/ice_client.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class AudioEngineLink;
class CaptureQueue;
class LaneTable;
class Logger;
namespace Packet {
class AudioPos;
}

class AudioTests {
public:
    // Queues the game's completion with a code; takes the completion.
    using Trampoline = void (*)(TestCompletion* completion, int32_t code);

    AudioTests(Logger* logger, AudioEngineLink& owner, CaptureQueue& capture, Trampoline trampoline);
    AudioTests(const AudioTests&) = delete;
    AudioTests& operator=(const AudioTests&) = delete;

    const AudioTestState& State() const { return state_; }
    AudioTestState& State() { return state_; }
    bool AnyTest() const { return state_.AnyTest(); }

    // A speaker test of type 0, 1 or 2 on an output lane (another type is refused: false). Its first frame
    // carries firstSeq, so that it starts a new stream for the sequence check.
    bool StartSpeaker(uint32_t outputLane, int32_t type, ICECompletionFunction completion, void* user,
                      uint16_t firstSeq);
    // Lane 0: every speaker test, also those on lanes that are gone.
    void StopSpeaker(uint32_t outputLane, int32_t code);
    // Every speaker test on a lane the table does not hold, which the tick never plays, and every microphone test
    // playing back to such a lane.
    void StopOffLanes(const LaneTable& lanes, int32_t code);
    // Plays the due frame of every speaker test on an output lane of the table: off the default lane a
    // frame takes the second output path's route and plays without direction. A list played out completes
    // its test with 0.
    void SpeakerTick(const LaneTable& lanes, uint8_t codecId, const std::function<void(Packet::AudioPos&)>& play);

    // Phase 1 on an input lane the caller holds: the lane's recording starts afresh.
    void StartMicRecord(uint32_t inputLane);
    // Phase 2, once the caller found both lanes: 36 unless the input lane records, 13 during a speaker test
    // on the output lane.
    EngineResult StartMicPlay(uint32_t inputLane, uint32_t outputLane, int32_t serverEcho,
                              ICECompletionFunction completion, void* user);
    // Lane 0: every microphone test. The recordings stop and stay.
    void StopMic(uint32_t inputLane, int32_t code);
    // The next frame of a lane's phase 2 when one is due, taken off the front of its recording. Null when
    // none is due, or when less than a frame is left: the test has then completed with 0.
    std::shared_ptr<std::vector<float>> TakeMicFrame(uint32_t inputLane, MicRecording& recording,
                                                     uint32_t frameSamples);
    // 0: phase 2 plays here; other: through the audio server.
    int32_t ServerEcho(uint32_t inputLane) const;

    // Recordings of input lanes, filled from the capture path up to their limit (plus less than a frame).
    void StartRecording(uint32_t inputLane);
    void StopRecording(uint32_t inputLane);
    void Record(const float* samples, uint32_t count);
    std::map<uint32_t, MicRecording>& Recordings() { return recordings_; }
    // The recording of a lane, made empty when there is none.
    MicRecording& Recording(uint32_t inputLane) { return recordings_[inputLane]; }
    bool HasRecording(uint32_t inputLane) const { return recordings_.count(inputLane) != 0; }
    void ClearRecordings() { recordings_.clear(); }

    // The input path moved to another lane: its test and recording move with it.
    void RenameInput(uint32_t oldLane, uint32_t newLane);
    // An output path moved: the tests playing on it follow.
    void RenameOutput(uint32_t oldLane, uint32_t newLane);

private:
    // A new test interrupts every test of both kinds (code 14); recordings go on.
    void InterruptAll();
    TestCompletionPtr MakeCompletion(ICECompletionFunction function, void* user);
    void Complete(TestCompletionPtr& completion, int32_t code);
    template <class Test>
    bool MoveTest(std::map<uint32_t, Test>& tests, uint32_t from, uint32_t to);
    // Tells the capture queue which input lanes play back.
    void SyncPlaybackLanes();

    Logger* logger_;
    AudioEngineLink& owner_;
    CaptureQueue& capture_;
    Trampoline trampoline_;
    AudioTestState state_;
    std::map<uint32_t, MicRecording> recordings_;  // by input-lane id
};
