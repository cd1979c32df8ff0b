/*
 * Checks a state's rate and sub-block count, and turns category and energy exponents into
 * power-of-two float scales.
 */
#include "codec/tollhaven_format.h"

#include <cmath>

namespace tollhaven {

int StateStatus(int rate, int subBlocks) {
    if (rate != kSampleRate) return kBadRate;
    if (subBlocks < 1 || subBlocks > kMaxSubBlocks) return kBadSubBlocks;
    return 0;
}

// Category 8 gives 1 and category 12 gives 2; each four categories double the scale.
float QuantiserScale(int category) { return static_cast<float>(std::exp2((category - 8) / 4.0)); }

float HalfPowerOfTwo(int exponent) { return static_cast<float>(std::exp2(exponent / 2.0)); }

}  // namespace tollhaven
