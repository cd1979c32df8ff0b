#pragma once
// The sample format a device works in: rate, samples per block and the block length in milliseconds.

#include <cstdint>

struct AudioFormat {
    uint32_t rate = 16000;
    uint32_t samples = 960;
    uint32_t milliseconds = 20;
};

// Output devices: 960-sample frames at 16000 Hz.
inline AudioFormat DefaultAudioFormat() { return AudioFormat{16000, 960, 20}; }
// Fake input devices: 320-sample blocks at 16000 Hz.
inline AudioFormat FakeInputAudioFormat() { return AudioFormat{16000, 320, 20}; }
