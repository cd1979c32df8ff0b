/*
 * Converts whole-degree directions to one-byte codes and back.
 */
#include "protocol/direction_code.h"

namespace Packet {

uint8_t DirectionCode(uint16_t angle) {
    if (angle == kNoDirection) return kNoDirectionCode;
    // Example: 180 gives 46080 / 360 = 128, and 359 gives 255, which is then folded onto 0.
    const auto code = static_cast<uint8_t>(static_cast<int32_t>(angle) * 256 / 360);
    return code == kNoDirectionCode ? 0 : code;
}

uint16_t DirectionAngle(uint8_t code) {
    if (code == kNoDirectionCode) return kNoDirection;
    // Example: code 128 gives 46080 >> 8 = 180.
    return static_cast<uint16_t>(static_cast<uint32_t>(code) * 360 >> 8);
}

}  // namespace Packet
