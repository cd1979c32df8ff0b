#pragma once
// Comparisons of numbers that wrap: 16-bit sequence numbers and the 32-bit millisecond tick.

#include <cstdint>

namespace ZELNet {

// How far `to` lies after `from` modulo 65536, from -32768 to 32767, so that numbers on both sides of the
// wrap from 65535 to 0 compare as neighbours.
inline int32_t SequenceDistance(uint16_t from, uint16_t to) {
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// Whether the tick `now` has reached `mark`, across the wrap at 2^32 ms.
inline bool TickReached(uint32_t now, uint32_t mark) { return static_cast<int32_t>(now - mark) >= 0; }

}  // namespace ZELNet
