#pragma once
// Records the audio engine keeps per frame, per lane and per test.

#include "render/render_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One captured frame waiting for the tick; owns its samples.
struct CaptureFrame {
    uint32_t lane = 0;
    std::unique_ptr<float[]> samples;  // count floats at 16 kHz
    uint32_t count = 960;
    uint8_t voice = 0;  // the lane heard voice in one of the frame's blocks
    uint8_t loud = 0;   // the lane asked for a lower microphone volume
    float level = 0.0f;
};

// The fade of a muted player's frames.
struct GainFader {
    int32_t length = 1;  // samples per frame
    int32_t steps = 1;
    float gain = 1.0f;
    float step = 0.0f;
    int32_t count = 0;
};

class AudioEngineLink;
class InputLane;
namespace WendClientPrivate {
struct OutputLane;
}

// The game's completion of an audio test, held by the test until the test ends.
struct TestCompletion {
    AudioEngineLink* engine = nullptr;  // whose deferred callbacks carry it to the game
    void (*function)(int32_t code, void* user) = nullptr;
    void* user = nullptr;
};

// Recording of one input lane for the microphone test.
struct MicRecording {
    std::vector<float> samples;
    uint32_t max_samples = 160000;  // 0: no limit
    bool recording = false;
    uint16_t next_seq = 0;  // of the next played frame
};

// The engine's hold on one input lane.
struct InputLaneEntry {
    bool pause_send_audio = false;  // the lane's frames are dropped before the codec
    InputLane* lane = nullptr;      // the device manager's; shared with the other engines on its device
};

// One decoded block waiting in its output lane for the flush. The buffer belongs to the slot and is reused
// from block to block.
struct ChannelBlock {
    float x = 0.0f;  // direction vector
    float y = 0.0f;
    std::vector<float> samples;
    uint32_t count = 0;  // 0: the slot is empty
    uint32_t channel = 0;
};

// One block as the flush hands it to playback; samples point into the lane's slot.
struct StreamBlock {
    float x = 0.0f;
    float y = 0.0f;
    uint32_t count = 0;
    const float* samples = nullptr;
    uint32_t channel = 0;
    uint32_t lane = 0;
};

// The last direction and lane of one receive channel, from which a lost packet is concealed.
struct ChannelState {
    float x = 0.0f;
    float y = 0.0f;
    uint32_t lane = 0;  // 0: none
};

// The engine's hold on one output lane.
struct OutputLaneEntry {
    static constexpr size_t kSlots = 3;

    uint32_t render_type = 0;
    uint32_t room_mode = 0;
    uint32_t channels = 0;
    float volume = 1.0f;
    bool muted = false;
    std::array<ChannelBlock, kSlots> slots;
    std::unique_ptr<RenderHost> render_host;
    std::vector<float> mix;  // channels x block size, planar; reused by every render
    // The device manager's lane (its device clone and use count); the engine gives it back when the last
    // of the paths sharing it goes.
    WendClientPrivate::OutputLane* lane = nullptr;
    uint32_t device_index = 0;     // of the listed device the lane was set up for
    std::vector<bool> forwarding;  // forwarding flags: created empty and printed by the state dump

    // What the render host plays at: 0 while muted, else the volume up to the host's largest gain. The host
    // refuses more and keeps the gain it had, which after a mute or a volume of 0 is silence.
    float Gain() const { return muted ? 0.0f : std::min(volume, RenderHost::kLargestGain); }
};

// Measurement of arrival jitter on the received stream.
struct JitterState {
    uint32_t last_arrival_ms = 0;  // of the last in-sequence packet; 0: none yet
    uint32_t down_count = 0;       // consecutive packets under the next smaller size's limit
    uint32_t good_count = 0;       // packets within the current limit since the last excess
    uint32_t bad_count = 0;        // excesses counted towards an increase
    uint32_t last_seq = 0;
};

// Which way the listener faces and how fast it turns. The engine keeps a pending copy (written by the game)
// and an active copy (read by the receive path, written by the tick).
struct ListenerRotation {
    int16_t yaw = -1;    // 0 to 359, or -1 when the game gives no facing
    int16_t pitch = -1;  // -90 to 90
    int16_t roll = -1;   // -180 to 180
    float direction_speed = 0.0f;  // degrees per second
    float roll_speed = 0.0f;       // degrees per second
    uint32_t time = 0;             // ms of the last rotation
};
