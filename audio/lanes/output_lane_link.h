#pragma once
// What an output device needs of the output lane that owns it: the engine that drives the lane, the lane's
// output id (also its ring's key in the echo-reference hub) and its channel count. The device manager's
// output lane provides these fields.

#include <cstdint>

class AudioEngineLink;

struct OutputLaneLink {
    AudioEngineLink* engine = nullptr;
    uint32_t outputId = 0;
    uint32_t channels = 0;
};
