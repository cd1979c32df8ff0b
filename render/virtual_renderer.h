#pragma once
// Talkers around a listener with two transducers: headphones, or a pair of loudspeakers ("virtual
// speakers"). A talker's direction is weighted over eight virtual directions; each left/right mirror pair is
// rendered through a mid filter and a side filter, front and back through mid filters only, and the room
// through one filter per output. Outputs: 0 = mid + side + room A (left), 1 = mid - side + room B (right).
//
// Internal channels: 0 mid, 1 side, 2 room A, 3 room B. Filter channels 0..5 direction filters j into
// mid (even) or side (odd), 6 and 7 the front and back filters into mid, 8 and 9 the room responses of the
// current mode. Definitions: 0..7 direction filters, 8 + 2m + i room response of mode m for room channel i.

#include <cstdint>

#include "render/renderer.h"

class VirtualRenderer : public Renderer {
public:
    static constexpr int32_t kRowValues = 11;
    static constexpr int32_t kRoomModes = 3;

    ~VirtualRenderer() override;

    int32_t SetRoomMode(int32_t mode) override;
    int32_t SetupChannels() override;
    int32_t GetOutput(float* dst) override;
    int32_t SetSourceParams(float* gains, float azimuth, float direct, float spread, float room, float roomSpread,
                            float level) override;

    // Row d of the direction table: eight direction weights, two room weights, the room level factor.
    const float* GetDirectionRow(int32_t degree) const { return directionTable_ + int64_t(degree) * kRowValues; }

protected:
    VirtualRenderer(const float* directionTable, const float* directionFilters, const float* roomFilters);

private:
    const float* directionTable_;
    int32_t directionFilterLength_;
    const float* directionFilters_;
    int32_t roomFilterLength_;
    const float* roomFilters_;
};

class HeadphoneRenderer : public VirtualRenderer {
public:
    HeadphoneRenderer();
};

class VirtualSpeakerRenderer : public VirtualRenderer {
public:
    VirtualSpeakerRenderer();
};
