#pragma once
// Talkers on one, five or seven loudspeakers. Each output has a dry gain channel that pans the talker
// between the two loudspeakers around its direction, and a room filter channel with that output's room
// response of the current room mode (0 normal, 1 cavern, 2 small room). Internal channel o is output o.
//
// Loudspeaker azimuths in degrees, clockwise seen from above: five outputs 315 (0), 45 (1), 0 (2), 250 (3),
// 110 (4); seven outputs 315 (0), 45 (1), 0 (2), 225 (3), 135 (4), 270 (5), 90 (6).

#include <cstdint>

#include "render/renderer.h"

class MultiChannelRenderer : public Renderer {
public:
    static constexpr int32_t kRoomModes = 3;

    ~MultiChannelRenderer() override;

    int32_t SetRoomMode(int32_t mode) override;
    int32_t SetupChannels() override;
    int32_t SetSourceParams(float* gains, float azimuth, float direct, float spread, float room, float roomSpread,
                            float level) override;

    // Row d of the pan table: one weight per output (null for one output).
    const float* GetPanRow(int32_t degree) const { return panTable_ ? panTable_ + int64_t(degree) * GetOutputChannelCount() : nullptr; }

protected:
    // roomFilters: 3 modes x outputs responses of roomFilterLength taps, mode-major.
    MultiChannelRenderer(int32_t outputs, const float* panTable, const float* roomFilters);

private:
    const float* panTable_;
    int32_t roomFilterLength_;
    const float* roomFilters_;
};

class OneChannelRenderer : public MultiChannelRenderer {
public:
    OneChannelRenderer();
};

class FiveChannelRenderer : public MultiChannelRenderer {
public:
    FiveChannelRenderer();
};

class SevenChannelRenderer : public MultiChannelRenderer {
public:
    SevenChannelRenderer();
};
