/*
 * Checks the voice band layout, in which band b covers kVoiceBandLength[b] bins from
 * kVoiceBandStart[b] and takes its weights from kVoiceBandWeights at VoiceBandWeightOffset(b).
 * Neighbouring bands cross-fade over shared bins, single-band bins sit on a flat top, and a table
 * of spot values pins the layout down. BandPowers and SpreadBandGains are compared with direct
 * weighted sums, and the committed weight file is checked against the Python generator.
 */
#include "audio/processing/voice_bands.h"

#include "audio/processing/voice_processor.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Weights of every band covering bin k, by band.
std::map<int, float> Covering(int k) {
    // The map is ordered by band index, so begin() is the lower band and rbegin() the higher.
    std::map<int, float> out;
    for (int b = 0; b < kVoiceBands; ++b) {
        const int j = k - kVoiceBandStart[b];
        if (j >= 0 && j < kVoiceBandLength[b]) out[b] = kVoiceBandWeights[VoiceBandWeightOffset(b) + j];
    }
    return out;
}

// Takes an absolute bin and subtracts the band's start; there is no range check, so the bin must
// lie inside the band.
float W(int band, int bin) { return kVoiceBandWeights[VoiceBandWeightOffset(band) + bin - kVoiceBandStart[band]]; }

TEST(VoiceBands, SharedBinsAddUpToOneAndLoneBinsTopABump) {
    for (int k = 0; k < kVoiceBins; ++k) {
        SCOPED_TRACE(k);
        const auto bands = Covering(k);
        // Band 0 starts at bin 3, so bins 0 to 2 belong to no band.
        if (k < 3) {
            EXPECT_TRUE(bands.empty());
            continue;
        }
        ASSERT_GE(bands.size(), 1u);
        ASSERT_LE(bands.size(), 2u);
        if (bands.size() == 2) {
            // In a shared bin the higher band is rising in and the lower falling out; their
            // weights must sum to one within 0.0011.
            const float rising = bands.rbegin()->second, falling = bands.begin()->second;
            EXPECT_NEAR(rising + falling, 1.0f, 0.0011f);
            // The next band rises where this one falls.
            if (k > kVoiceBandStart[bands.rbegin()->first]) {
                EXPECT_GT(rising, W(bands.rbegin()->first, k - 1));
            }
        } else if (k >= kVoiceBandStart[9] && k < kVoiceBins - 1 && bands.begin()->first < 17) {
            EXPECT_GE(bands.begin()->second, 0.991f);
            EXPECT_LE(bands.begin()->second, 1.0f);
        }
    }
}

TEST(VoiceBands, FixedValuesAreThoseOfTheLayout) {
    struct Fixed {
        int band, bin;
        std::vector<float> weights;
    };
    const Fixed fixed[] = {
        {0, 3, {0.25f, 0.75f, 0.75f, 0.25f}},
        {4, 13, {0.875f, 0.5f, 0.125f}},
        {5, 16, {0.938f, 0.688f, 0.313f, 0.063f}},
        {6, 16, {0.062f, 0.312f, 0.687f, 0.937f}},
        {7, 20, {0.037f, 0.198f, 0.5f, 0.802f, 0.963f}},
        {8, 25, {0.017f, 0.096f, 0.267f, 0.5f, 0.733f, 0.904f, 0.983f}},
        {9, 40, {0.994f}},
        {16, 200, {0.993f, 0.998f, 1.0f, 1.0f, 0.999f, 0.996f, 0.991f}},
        {17, 252, {0.991f, 0.996f, 0.999f, 1.0f}},
        {17, 318, {1.0f, 0.75f}},
    };
    for (const Fixed& f : fixed) {
        for (size_t i = 0; i < f.weights.size(); ++i) EXPECT_EQ(W(f.band, f.bin + int(i)), f.weights[i]) << f.band << " " << f.bin + i;
    }
    // Band 17 is flat at exactly 1 from bin 255 through 318.
    for (int k = 255; k < 319; ++k) EXPECT_EQ(W(17, k), 1.0f);
}

TEST(VoiceBands, PowersAndGainsSpreadByTheWeights) {
    std::mt19937 rng(2);
    std::normal_distribution<float> value(0.0f, 3.0f);
    std::vector<float> x(kVoiceBins), g(kVoiceBands);
    for (float& v : x) v = value(rng);
    for (float& v : g) v = std::abs(value(rng));
    float powers[kVoiceBands];
    // Filled with -1 so that the later check on bins 0 to 2 proves SpreadBandGains writes zero
    // into bins no band covers.
    std::vector<float> spread(kVoiceBins, -1.0f);
    VoiceProcessor::BandPowers(x.data(), powers);
    VoiceProcessor::SpreadBandGains(g.data(), spread.data());
    // Each bin collects every covering band's gain times its weight, so a shared bin gets a blend
    // of two gains.
    std::vector<double> wantSpread(kVoiceBins, 0.0);
    for (int b = 0; b < kVoiceBands; ++b) {
        double want = 0;
        for (int j = 0; j < kVoiceBandLength[b]; ++j) {
            const int k = kVoiceBandStart[b] + j;
            const double w = kVoiceBandWeights[VoiceBandWeightOffset(b) + j];
            want += w * double(x[k]) * x[k];
            wantSpread[k] += w * g[b];
        }
        EXPECT_NEAR(powers[b], want, 1e-5 * want) << b;
    }
    for (int k = 0; k < kVoiceBins; ++k) EXPECT_NEAR(spread[k], wantSpread[k], 1e-5) << k;
    EXPECT_EQ(spread[0] + spread[1] + spread[2], 0.0f);
}

TEST(VoiceBands, CommittedWeightsAreWhatTheGeneratorMakes) {
    const std::string root = ZEL_SOURCE_DIR;
    // ZEL_SOURCE_DIR is the source root given at build time; the generator in --check mode must
    // exit with 0, and its output is printed on failure.
    const auto result = zeltest::RunProgram(
        {"python3", root + "/tools/voice_band_weights.py", "--check",
         root + "/audio/processing/voice_band_weights.cpp"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
