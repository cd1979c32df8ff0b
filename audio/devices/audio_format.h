#pragma once
// The sample format a device works in.

#include <cstdint>

// The rate every lane, codec and fake device works at; sound cards are resampled to it.
constexpr uint32_t kLaneRate = 16000;

// rate, samples per block, and the sequence window (in packets) the engine reads from it.
struct AudioFormat {
    uint32_t rate = 16000;
    uint32_t samples_per_packet = 960;
    uint32_t window = 20;
};

// Output devices: 960-sample frames at 16000 Hz.
inline AudioFormat DefaultAudioFormat() { return AudioFormat{16000, 960, 20}; }
// Fake input devices: 320-sample blocks at 16000 Hz.
inline AudioFormat FakeInputAudioFormat() { return AudioFormat{16000, 320, 20}; }
