/*
 * Builds, once per renderer kind, a table of 360 rows with 11 values per degree and drives a
 * stereo mid/side rendering from it. SetupChannels lays out eight direction filter channels, two
 * room channels and the spare room definitions of the other modes. SetRoomMode swaps a mode's room
 * definitions into the two room channels, SetSourceParams turns a talker's table row into one gain
 * per filter channel, and GetOutput folds the four internal rows into left and right.
 */
#include "render/virtual_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/direction_weights.h"
#include "render/render_filter_tables.h"

namespace {

using Table = std::array<float, 360 * VirtualRenderer::kRowValues>;

// Direction weights from the given directions, then the room weights and level factor both tables share.
template <int32_t N>
Table DirectionTable(const WeightDirection (&directions)[N], const float (&exponents)[N])
{
    Table table{};
    FillDirectionWeights(directions, exponents, N, VirtualRenderer::kRowValues, table.data());
    // Degrees paired with columns 8 and 9, the two room weights of each row.
    static const WeightDirection roomSides[2] = {{90, 8}, {270, 9}};
    static const float roomExponents[2] = {0.5f, 0.75f};
    FillDirectionWeights(roomSides, roomExponents, 2, VirtualRenderer::kRowValues, table.data());
    for (int32_t d = 0; d < 360; ++d)
        table[size_t(d * VirtualRenderer::kRowValues + 10)] = float(1.0 + (std::sqrt(2.0) - 1.0) * std::min(d, 360 - d) / 180.0);
    return table;
}

const float* HeadphoneTable()
{
    static const WeightDirection directions[8] = {{0, 6}, {45, 1}, {90, 3}, {120, 5}, {180, 7}, {240, 4}, {270, 2}, {315, 0}};
    static const float exponents[8] = {0.75f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.75f};
    // Built on the first call and shared by every renderer of this kind for the rest of the
    // program.
    static const Table table = DirectionTable(directions, exponents);
    return table.data();
}

const float* VirtualSpeakerTable()
{
    static const WeightDirection directions[7] = {{0, 6}, {45, 1}, {100, 3}, {110, 5}, {250, 4}, {260, 2}, {315, 0}};
    static const float exponents[7] = {0.75f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.75f};
    static const Table table = DirectionTable(directions, exponents);
    return table.data();
}

}  // namespace

// Two outputs and four internal rows: mid, side, room A and room B.
VirtualRenderer::VirtualRenderer(const float* directionTable, const float* directionFilters, const float* roomFilters)
    : Renderer(2, 4),
      directionTable_(directionTable),
      directionFilterLength_(kDirectionFilterTaps),
      directionFilters_(directionFilters),
      roomFilterLength_(kRoomFilterTaps),
      roomFilters_(roomFilters)
{
    name_ = "Virtual Speaker";
    shortName_ = "vs";
}

VirtualRenderer::~VirtualRenderer() = default;

int32_t VirtualRenderer::SetupChannels()
{
    // Filter j reads the j-th run of directionFilterLength_ taps; j from 0 to 5 goes to row j % 2,
    // even to mid and odd to side, while 6 and 7 go to mid.
    for (int32_t j = 0; j < 8; ++j)
        if (const int32_t code = AddFilterChannel(directionFilters_ + j * directionFilterLength_, directionFilterLength_, j < 6 ? j % 2 : 0))
            return code;
    for (int32_t m = 0; m < kRoomModes; ++m)
        for (int32_t i = 0; i < 2; ++i) {
            const float* taps = roomFilters_ + int64_t(2 * m + i) * roomFilterLength_;
            // Mode 0 becomes channels 8 and 9 with definitions 8 and 9; modes 1 and 2 exist only
            // as definitions 10 to 13.
            const int32_t code = m == 0 ? AddFilterChannel(taps, roomFilterLength_, 2 + i) : AddFilterDefinition(taps, roomFilterLength_, 2 + i);
            if (code) return code;
        }
    return Succeed();
}

int32_t VirtualRenderer::SetRoomMode(int32_t mode)
{
    // The unsigned cast also rejects negatives: -1 turns into a huge value.
    if (uint32_t(mode) >= uint32_t(kRoomModes)) return Fail(kRenderOutOfRange, "Unknown room mode requested!");
    for (int32_t i = 0; i < 2; ++i)
        if (const int32_t code = SetFilter(8 + 2 * mode + i, 8 + i)) return code;
    return Succeed();
}

int32_t VirtualRenderer::SetSourceParams(float* gains, float azimuth, float direct, float spread, float room, float roomSpread,
                                         float level)
{
    ScaleToLevel(level, direct, room);
    const float* q = GetDirectionRow(AzimuthDegree(azimuth));
    const float r = 0.2509f * spread;
    // Spread 0 uses the table weights alone; spread 1 gives every direction the same r.
    const float t = 1.0f - spread;
    for (int32_t k = 0; k < 3; ++k) {
        const float u = direct * (r + t * q[2 * k]);
        const float v = direct * (r + t * q[2 * k + 1]);
        // A mirror pair becomes a mid and a side gain: u = 1 and v = 0 give 0.5 to filter 2k, into
        // mid, and 0.5 to filter 2k+1, into side.
        gains[2 * k] = (u + v) * 0.5f;
        gains[2 * k + 1] = (u - v) * 0.5f;
    }
    gains[6] = direct * (r + t * q[6]);
    gains[7] = direct * (r + t * q[7]);
    const float root2 = std::sqrt(2.0f);
    // There are no gain channels here, so a gain's index is its filter channel; roomSpread 1 gives
    // each room channel room divided by the square root of 2, times the level factor in column 10.
    for (int32_t i = 0; i < 2; ++i) gains[8 + i] = room * (roomSpread / root2 + (1.0f - roomSpread) * q[8 + i]) * q[10];
    return Succeed();
}

int32_t VirtualRenderer::GetOutput(float* dst)
{
    const int32_t B = GetBlockSize();
    const float* mid = OutputRow(0);
    const float* side = OutputRow(1);
    const float* roomA = OutputRow(2);
    const float* roomB = OutputRow(3);
    for (int32_t k = 0; k < B; ++k) {
        // Both outputs are written for every sample, as two planar rows of B, so dst needs no
        // zeroing first.
        dst[k] = mid[k] + side[k] + roomA[k];
        dst[B + k] = mid[k] - side[k] + roomB[k];
    }
    return Succeed();
}

HeadphoneRenderer::HeadphoneRenderer() : VirtualRenderer(HeadphoneTable(), kHeadphoneDirectionFilters, kHeadphoneRoomFilters)
{
    name_ = "Headphone";
    shortName_ = "hp";
}

VirtualSpeakerRenderer::VirtualSpeakerRenderer()
    : VirtualRenderer(VirtualSpeakerTable(), kVirtualSpeakerDirectionFilters, kVirtualSpeakerRoomFilters)
{
    name_ = "Virtual Speaker";
    shortName_ = "vs";
}
