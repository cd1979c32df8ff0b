/*
 * Checks the generated filter tables by the shape of their taps, and checks that the committed
 * tables match what the generator script produces. ShapeOf reduces one filter to four numbers: its
 * onset, how many leading taps hold 99 % of the energy, the energy, and the tap sum. Room tables
 * are checked per mode and output against expected onsets, decay ranges and energy bounds.
 * Direction filters are checked by tap sum and decay.
 */
#include "render/render_filter_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/external_tool.h"

namespace {

// Taps holding 99 % of the energy, zero taps before the first non-zero one, and the energy.
struct Shape {
    int within99 = 0;
    int onset = 0;
    double energy = 0.0;
    // Plain sum of the taps, which is the filter's gain at zero frequency.
    double sum = 0.0;
};

// Energy and sum are accumulated in double. within99 is the smallest count of leading taps whose
// running energy reaches 99 % of the total. For taps {0, 1, 0.1}: energy is 1.01 and onset is 1;
// the running energy reaches 1.0 ≥ 0.9999 at k = 1, so within99 is 2. An all-zero filter gets
// onset n and within99 1, and n = 0 leaves every field 0.
Shape ShapeOf(const float* h, int n)
{
    Shape s;
    for (int k = 0; k < n; ++k) s.energy += double(h[k]) * h[k], s.sum += h[k];
    while (s.onset < n && h[s.onset] == 0.0f) ++s.onset;
    double running = 0.0;
    for (int k = 0; k < n; ++k) {
        running += double(h[k]) * h[k];
        if (running >= 0.99 * s.energy) {
            s.within99 = k + 1;
            break;
        }
    }
    return s;
}

struct RoomTable {
    const char* name;
    const float* taps;
    int outputs;
    int firstOnset;
    std::vector<int> lateOnsets;  // mode 2 onset of each output
    int ranges[3][2];             // 99 % of the energy within, per mode
    bool energyBounded;
};

TEST(RenderFilterTables, RoomResponsesHaveTheirOnsetsDecaysAndEnergies)
{
    const RoomTable tables[] = {
        {"one", kOneChannelRoomFilters, 1, 87, {151}, {{1380, 1600}, {2460, 2500}, {1490, 2000}}, true},
        {"five", kFiveChannelRoomFilters, 5, 87, {151, 151, 151, 229, 229}, {{1380, 1600}, {2460, 2500}, {1490, 2000}}, true},
        {"seven", kSevenChannelRoomFilters, 7, 87, {151, 151, 151, 459, 459, 229, 229}, {{1380, 1600}, {2460, 2500}, {1490, 2000}}, true},
        {"headphone", kHeadphoneRoomFilters, 2, 58, {151, 151}, {{1330, 1500}, {2460, 2490}, {1570, 1660}}, false},
        {"virtual speaker", kVirtualSpeakerRoomFilters, 2, 87, {151, 151}, {{1330, 1500}, {2460, 2490}, {1570, 1660}}, false},
    };
    for (const RoomTable& t : tables)
        for (int m = 0; m < 3; ++m)
            for (int o = 0; o < t.outputs; ++o) {
                SCOPED_TRACE(std::string(t.name) + " mode " + std::to_string(m) + " output " + std::to_string(o));
                // Tables are laid out mode-major, one row of kRoomFilterTaps per (mode, output).
                // For the five-channel table, mode 2 output 3 is row 2·5+3 = 13.
                const Shape s = ShapeOf(t.taps + (m * t.outputs + o) * kRoomFilterTaps, kRoomFilterTaps);
                // The expected onset depends on the mode: mode 0 uses the table's firstOnset, mode
                // 1 is 183 for every table, and mode 2 uses that output's entry in lateOnsets.
                EXPECT_EQ(s.onset, m == 0 ? t.firstOnset : m == 1 ? 183 : t.lateOnsets[size_t(o)]);
                EXPECT_GE(s.within99, t.ranges[m][0]);
                EXPECT_LE(s.within99, t.ranges[m][1]);
                // The headphone and virtual-speaker tables are only required to exceed 0.1; the
                // loudspeaker tables must exceed 0.25.
                EXPECT_GT(s.energy, t.energyBounded ? 0.25 : 0.1);
                EXPECT_LT(s.energy, 1.43);
            }
}

TEST(RenderFilterTables, DirectionFiltersHaveTheirTapSums)
{
    for (int j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        const Shape headphone = ShapeOf(kHeadphoneDirectionFilters + j * kDirectionFilterTaps, kDirectionFilterTaps);
        // Rows 1, 3 and 5 of the headphone set must sum to about zero, and every other row to
        // about 1.5.
        const bool side = j == 1 || j == 3 || j == 5;
        EXPECT_NEAR(headphone.sum, side ? 0.0 : 1.5, 0.02);
        EXPECT_GE(headphone.within99, 15);
        EXPECT_LE(headphone.within99, 40);
        const float* speaker = kVirtualSpeakerDirectionFilters + j * kDirectionFilterTaps;
        // Virtual-speaker row 6 must be an exact unit impulse, so it has no shape to measure.
        if (j == 6) {
            EXPECT_EQ(speaker[0], 1.0f);
            for (int k = 1; k < kDirectionFilterTaps; ++k) EXPECT_EQ(speaker[k], 0.0f);
            continue;
        }
        const Shape s = ShapeOf(speaker, kDirectionFilterTaps);
        EXPECT_GE(s.sum, 0.10);
        EXPECT_LE(s.sum, 0.83);
        EXPECT_GE(s.within99, 15);
        EXPECT_LE(s.within99, 40);
    }
}

TEST(RenderFilterTables, CommittedTablesAreWhatTheGeneratorMakes)
{
    const std::string root = ZEL_SOURCE_DIR;
    // Runs the generator in --check mode against the committed table source. A non-zero exit fails
    // the check and prints the script's output.
    const auto result = zeltest::RunProgram({"python3", root + "/tools/render_filters.py", "--check", root + "/render/render_filter_tables.cpp"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
