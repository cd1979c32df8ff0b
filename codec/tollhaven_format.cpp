#include "codec/tollhaven_format.h"

#include <cmath>

namespace tollhaven {

float QuantiserScale(int category) { return static_cast<float>(std::exp2((category - 8) / 4.0)); }

float HalfPowerOfTwo(int exponent) { return static_cast<float>(std::exp2(exponent / 2.0)); }

}  // namespace tollhaven
