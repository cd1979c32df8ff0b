#pragma once
// A render channel whose sum is added, times a fixed channel gain, to one internal output channel.

#include <cstdint>

#include "render/render_channel.h"

class GainChannel : public RenderChannel {
public:
    GainChannel() = default;
    ~GainChannel() override;

    int32_t Init(int32_t blockSize, int32_t outputChannel, float gain);
    int32_t Reset();
    // dst[k] += gain x input[k], clears the input and ages the source table.
    int32_t Render(float* dst);
    int32_t Release();

    float GetGain() const { return gain_; }

private:
    float gain_ = 1.0f;
};
