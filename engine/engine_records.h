#pragma once
// Records the audio engine keeps per frame, per lane and per test.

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

class WendEngine;

// The game's completion of an audio test, held by the test until the test ends.
struct TestCompletion {
    WendEngine* engine = nullptr;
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
};

// The engine's hold on one output lane.
struct OutputLaneEntry {
    uint32_t render_type = 0;
    uint32_t room_mode = 0;
    uint32_t channels = 0;
    float volume = 1.0f;
    bool muted = false;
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
