#pragma once
// The 18 overlapping bands over which the voice processor measures a block of 320 MDCT coefficients (bins of
// 25 Hz). Band b covers kVoiceBandLength[b] bins from bin kVoiceBandStart[b], each with its own weight;
// consecutive bands share bins, where one band's weights fall as the next one's rise (the two add up to 1
// within rounding). Bins 0 to 2 (below 75 Hz) belong to no band.

#include <cstdint>

inline constexpr int kVoiceBands = 18;
inline constexpr int kVoiceBins = 320;
inline constexpr int kVoiceBandWeightCount = 536;

inline constexpr int16_t kVoiceBandStart[kVoiceBands] = {3,  5,  7,  9,  11, 13,  16,  20,  25,
                                                         32, 41, 52, 65, 83, 104, 130, 164, 207};
inline constexpr int16_t kVoiceBandLength[kVoiceBands] = {4,  4,  4,  4,  5,  7,  9,  12, 15,
                                                          18, 22, 28, 35, 43, 55, 70, 88, 113};

// Offset of band b's first weight in kVoiceBandWeights (the bands are stored one after the other).
constexpr int VoiceBandWeightOffset(int band) {
    int offset = 0;
    for (int b = 0; b < band; ++b) offset += kVoiceBandLength[b];
    return offset;
}

static_assert(VoiceBandWeightOffset(kVoiceBands) == kVoiceBandWeightCount);
static_assert(kVoiceBandStart[kVoiceBands - 1] + kVoiceBandLength[kVoiceBands - 1] == kVoiceBins);

// Weights in thousandths, band after band (tools/voice_band_weights.py makes them).
extern const float kVoiceBandWeights[kVoiceBandWeightCount];
