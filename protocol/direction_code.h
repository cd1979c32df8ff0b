#pragma once
// Directions in whole degrees travel as one byte: 0 to 359 map onto codes 0 to 254 (256 steps per full
// turn, truncated), and 361, "no direction", is the code 0xFF.

#include <cstdint>

namespace Packet {

inline constexpr uint16_t kNoDirection = 361;
inline constexpr uint8_t kNoDirectionCode = 0xFF;

// 361 gives 0xFF; any other angle a the low byte of (a x 256) / 360, with 0xFF folded onto 0 (so 359 and
// 360 give 0).
uint8_t DirectionCode(uint16_t angle);
// 0xFF gives 361; any other code c gives (c x 360) >> 8.
uint16_t DirectionAngle(uint8_t code);

}  // namespace Packet
