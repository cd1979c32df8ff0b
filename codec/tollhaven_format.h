#pragma once
// The fixed layout of the transform codec's frames: bands, modes, bandwidth classes and quantiser
// categories. Encoder and decoder read these tables only.

#include <array>
#include <cstdint>

namespace tollhaven {

constexpr int kSampleRate = 16000;
constexpr int kSubBlockLength = 320;     // coefficients per sub-block
constexpr int kSubBlocksPerFrame = 3;
constexpr int kFrameSamples = kSubBlockLength * kSubBlocksPerFrame;
constexpr int kMaxSubBlocks = 8;
constexpr int kBandCount = 19;
constexpr int kWindowLength = 640;       // of the filterbank under the codec
constexpr int kLowestMode = 1;
constexpr int kHighestMode = 15;
constexpr int kOpenMode = -1;            // decoding without a mode ceiling

// Frame-function results.
constexpr int kBadRate = -2;
constexpr int kBadMode = -3;
constexpr int kBadSubBlocks = -4;
constexpr int kBadBitstream = -5;

constexpr std::array<int, kBandCount> kBandStarts = {0,   12,  24,  36,  48,  60,  72,  84,  96, 108,
                                                     120, 132, 144, 168, 192, 216, 240, 264, 288};
constexpr std::array<int, kBandCount> kBandWidths = {12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
                                                     12, 12, 24, 24, 24, 24, 24, 24, 24};

// One value per band of one sub-block (energies, masks, categories).
using BandValues = std::array<int8_t, kBandCount>;
// Quantised magnitudes, and sign flags (1 = negative), of one sub-block's coefficients.
using SubBlockMagnitudes = std::array<int8_t, kSubBlockLength>;
using SubBlockSigns = std::array<uint8_t, kSubBlockLength>;

constexpr int kEnergyMin = -64;          // an empty band
constexpr int kEnergyMax = 63;
constexpr int kFirstEnergyMin = -28;     // range of the 5-bit first energy of an intra sub-block
constexpr int kFirstEnergyMax = 3;
constexpr int kStepMin = -16;            // range of every energy code's value
constexpr int kStepMax = 15;

constexpr int kClassBits = 3;
constexpr int kFirstEnergyBits = 5;
constexpr int kOffsetBits = 5;
constexpr int kIncrementBits = 5;
constexpr int kAllocationBits = kOffsetBits + kIncrementBits;
constexpr int kOffsetMin = -21;
constexpr int kOffsetMax = 10;
constexpr int kMaxIncrements = 31;

struct BandwidthClass {
    int energyBands;
    int codedBands;
    int firstUncoded;     // first coefficient of the first energy band that is not coded
    int fillSource;       // where the high-band fill starts copying from
    float fillNoise;      // weight of the fill's noise
    float fillTilt;
};

constexpr std::array<BandwidthClass, 8> kClasses = {{
    {19, 19, 312, 0, 0.0f, 0.0f},
    {18, 18, 288, 200, 0.3f, 0.9f},
    {18, 17, 264, 216, 0.3f, 0.9f},
    {18, 16, 240, 168, 0.3f, 0.9f},
    {18, 15, 216, 120, 0.3f, 0.9f},
    {18, 14, 192, 72, 0.3f, 0.9f},
    {18, 13, 168, 24, 0.3f, 0.9f},
    {18, 12, 144, 24, 0.4f, 0.9f},
}};

struct Mode {
    int bitsPerSubBlock;
    int bandwidthClass;
};

constexpr std::array<Mode, 16> kModes = {{
    {0, 7},   {128, 7}, {160, 7}, {192, 6}, {224, 5}, {256, 4}, {288, 3}, {320, 1},
    {352, 1}, {384, 1}, {416, 0}, {448, 0}, {480, 0}, {640, 0}, {800, 0}, {960, 0},
}};

constexpr bool ValidMode(int mode) { return mode >= kLowestMode && mode <= kHighestMode; }
// Bits of a frame of three sub-blocks in that mode.
constexpr int FrameBudget(int mode) { return kModes[mode].bitsPerSubBlock * kSubBlocksPerFrame; }

struct Category {
    int levels;           // R, the largest magnitude plus one
    int vectorLength;     // L
    float step;           // reconstruction step
    float noise;          // noise where the magnitude is 0; 0 for none
};

constexpr int kCategoryCount = 15;
constexpr int kTopCategory = 14;

constexpr std::array<Category, kCategoryCount> kCategories = {{
    {0, 0, 0.0f, 0.6f},
    {2, 6, 2.1428f, 0.2f},
    {2, 6, 1.9066f, 0.2f},
    {3, 6, 1.7144f, 0.1f},
    {3, 6, 1.5518f, 0.0f},
    {3, 6, 1.3911f, 0.0f},
    {4, 4, 1.2319f, 0.0f},
    {4, 4, 1.0766f, 0.0f},
    {5, 4, 0.9316f, 0.0f},
    {5, 4, 0.8018f, 0.0f},
    {7, 3, 0.6831f, 0.0f},
    {8, 3, 0.5810f, 0.0f},
    {9, 3, 0.4916f, 0.0f},
    {10, 2, 0.4158f, 0.0f},
    {12, 2, 0.3508f, 0.0f},
}};

// Status of an encoder or decoder state made for that rate and sub-block count: 0 when the frame functions
// can use it, -2 for a rate other than 16000, -4 for sub-blocks outside 1 to 8.
int StateStatus(int rate, int subBlocks);

// 2^((category - 8) / 4) as a 32-bit float.
float QuantiserScale(int category);

// 2^(exponent / 2) as a 32-bit float: the amplitude of a band of energy exponent.
float HalfPowerOfTwo(int exponent);

}  // namespace tollhaven
