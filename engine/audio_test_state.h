#pragma once
// The audio tests' state: the clip lists a speaker test plays, one speaker test per output lane and one
// microphone test per input lane. Starting any test ends every other first, so at most one runs at a time.

#include "engine/engine_records.h"
#include "foundation/time_value.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// One 60 ms frame of a speaker test: where it is heard and its 960 samples (constant table data).
struct ClipFrame {
    int16_t angle = 0;                // degrees
    const float* samples = nullptr;  // 960 floats at 16 kHz; not owned
};

using ClipList = std::vector<ClipFrame>;

// The constant sound of the speaker tests, 16000 Hz float samples made once per process.
namespace AudioTestClips {

constexpr uint32_t kFrameSamples = 960;
constexpr uint32_t kSignalFrames = 30;     // 1.8 s
constexpr uint32_t kClipFrames = 34;       // 2.04 s
constexpr uint32_t kPositions = 5;
constexpr std::array<int16_t, kPositions> kPositionAngles = {0, 30, 110, 250, 330};

// The test signal: steady noise, RMS 0.024, peak 0.09; kSignalFrames x 960 samples.
const float* TestSignal();
// The clip of a speaker position (0 to 4, in kPositionAngles order): position + 1 tone bursts, each position at
// its own pitch and level (peaks 0.33 to 0.76); kClipFrames x 960 samples. Null for another position.
const float* PositionClip(uint32_t position);

}  // namespace AudioTestClips

// The game's completion of a test; Complete hands it to the engine's trampoline once, which queues it.
using TestCompletionPtr = std::unique_ptr<TestCompletion>;

struct SpeakerTest {
    int32_t type = 0;  // the clip list played: 0 position clips, 1 test signal, 2 sweep
    bool active = false;
    TestCompletionPtr completion;  // null when the game gave no function
    uint32_t position = 0;         // index of the next frame
    uint16_t seq = 0;              // of the next frame
    TimeValue start;               // of the first frame, from the millisecond tick
    const ClipList* clips = nullptr;
};

struct MicTest {
    int32_t server_echo = 0;  // 0: phase 2 plays the recording here; other: through the audio server
    bool playing = false;     // phase 2
    bool recording = false;   // phase 1
    TestCompletionPtr completion;
    uint32_t output_lane = 0;  // given for phase 2
    uint32_t frames_played = 0;
    TimeValue start;
};

struct AudioTestState {
    static constexpr int32_t kTypes = 3;
    static constexpr uint32_t kFramePeriodUs = 60000;
    static constexpr uint32_t kFrameEarlyUs = 10000;

    // Builds the three clip lists.
    AudioTestState();

    // The clip list of a test type; null for a type other than 0, 1 or 2.
    const ClipList* Clips(int32_t type) const;
    bool AnyTest() const { return !speaker.empty() || !mic.empty(); }
    // Lane 0: any lane.
    bool HasSpeakerTest(uint32_t outputLane) const;
    // The phase flags of a lane's microphone test; false without one.
    bool MicTestPlaying(uint32_t inputLane) const;
    bool MicTestRecording(uint32_t inputLane) const;

    std::map<uint32_t, SpeakerTest> speaker;  // by output-lane id
    std::map<uint32_t, MicTest> mic;          // by input-lane id
    std::array<ClipList, kTypes> clipLists;   // 0 position clips, 1 test signal at the positions, 2 sweep
    uint32_t signalFrameCounter = 0;          // the next test-signal frame while the lists are built
};

// Frame pacing of both tests: frame 0 is due at once and (re)starts the test's clock; frame k is due once
// k x 60 ms - 10 ms have passed since then. A clock that went back restarts the schedule at frame k.
bool TestFrameDue(TimeValue& start, uint32_t k, const TimeValue& now);
