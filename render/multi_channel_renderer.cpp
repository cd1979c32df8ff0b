/*
 * Builds loudspeaker renderers of one, five or seven outputs on a shared base. Each pan table
 * holds 360 rows of one weight per output and is built once, on first use. SetupChannels adds N
 * gain channels and N room filter channels, registering the filters of every mode. SetRoomMode
 * switches each room channel to the chosen mode's filter. SetSourceParams writes 2N gains per
 * talker, dry first, then room.
 */
#include "render/multi_channel_renderer.h"

#include <array>
#include <cmath>

#include "render/direction_weights.h"
#include "render/render_filter_tables.h"

namespace {

template <int32_t N>
std::array<float, 360 * N> PanTable(const WeightDirection (&speakers)[N], const float (&exponents)[N])
{
    std::array<float, 360 * N> table{};
    FillDirectionWeights(speakers, exponents, N, N, table.data());
    return table;
}

const float* FivePanTable()
{
    // Each pair is a loudspeaker azimuth in degrees and the output index it feeds.
    static const WeightDirection speakers[5] = {{0, 2}, {45, 1}, {110, 4}, {250, 3}, {315, 0}};
    static const float exponents[5] = {0.75f, 1.0f, 0.5f, 1.0f, 0.75f};
    static const std::array<float, 360 * 5> table = PanTable(speakers, exponents);
    return table.data();
}

const float* SevenPanTable()
{
    static const WeightDirection speakers[7] = {{0, 2}, {45, 1}, {90, 6}, {135, 4}, {225, 3}, {270, 5}, {315, 0}};
    static const float exponents[7] = {0.75f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.75f};
    static const std::array<float, 360 * 7> table = PanTable(speakers, exponents);
    return table.data();
}

}  // namespace

MultiChannelRenderer::MultiChannelRenderer(int32_t outputs, const float* panTable, const float* roomFilters)
    : Renderer(outputs, outputs), panTable_(panTable), roomFilterLength_(kRoomFilterTaps), roomFilters_(roomFilters)
{
    name_ = "Multi-Channel";
    shortName_ = "multi";
}

MultiChannelRenderer::~MultiChannelRenderer() = default;

int32_t MultiChannelRenderer::SetupChannels()
{
    const int32_t N = GetOutputChannelCount();
    // Any non-zero code stops set-up at once and is passed back.
    for (int32_t o = 0; o < N; ++o)
        if (const int32_t code = AddGainChannel(1.0f, o)) return code;
    for (int32_t m = 0; m < kRoomModes; ++m)
        for (int32_t o = 0; o < N; ++o) {
            // Responses are mode-major: for five outputs, mode 2, output 3 starts at (2 x 5 + 3) =
            // 13 filter lengths in.
            const float* taps = roomFilters_ + int64_t(m * N + o) * roomFilterLength_;
            // Mode 0 creates the live channel of each output; modes 1 and 2 only register
            // definitions that SetRoomMode switches to by index o + mode x N.
            const int32_t code = m == 0 ? AddFilterChannel(taps, roomFilterLength_, o) : AddFilterDefinition(taps, roomFilterLength_, o);
            if (code) return code;
        }
    return Succeed();
}

int32_t MultiChannelRenderer::SetRoomMode(int32_t mode)
{
    // The unsigned cast turns a negative mode into a huge value, so one comparison refuses both
    // ends.
    if (uint32_t(mode) >= uint32_t(kRoomModes)) return Fail(kRenderOutOfRange, "Room mode requested out of range!");
    const int32_t N = GetOutputChannelCount();
    for (int32_t o = 0; o < N; ++o)
        if (const int32_t code = SetFilter(o + mode * N, o)) return code;
    return Succeed();
}

int32_t MultiChannelRenderer::SetSourceParams(float* gains, float azimuth, float direct, float spread, float room, float roomSpread,
                                              float level)
{
    ScaleToLevel(level, direct, room);
    const int32_t N = GetOutputChannelCount();
    static const float kAlone[1] = {1.0f};
    // One output has no pan table, so its single weight is 1.
    const float* row = N == 1 ? kAlone : GetPanRow(AzimuthDegree(azimuth));
    const float rootN = std::sqrt(float(N));
    for (int32_t o = 0; o < N; ++o) {
        // Spread blends an equal share 1/sqrt(N) with the pan weight: five outputs, spread 0.5 and
        // weight 1 give 0.5/2.236 + 0.5, about 0.724 times direct.
        gains[o] = direct * (spread / rootN + (1.0f - spread) * row[o]);
        gains[N + o] = room * (roomSpread / rootN + (1.0f - roomSpread) * row[o]);
    }
    return Succeed();
}

OneChannelRenderer::OneChannelRenderer() : MultiChannelRenderer(1, nullptr, kOneChannelRoomFilters)
{
    name_ = "One-Channel";
    shortName_ = "one";
}

FiveChannelRenderer::FiveChannelRenderer() : MultiChannelRenderer(5, FivePanTable(), kFiveChannelRoomFilters)
{
    name_ = "Five-Channel";
    shortName_ = "five";
}

SevenChannelRenderer::SevenChannelRenderer() : MultiChannelRenderer(7, SevenPanTable(), kSevenChannelRoomFilters)
{
    name_ = "Seven-Channel";
    shortName_ = "seven";
}
