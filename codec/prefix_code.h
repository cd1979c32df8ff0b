#pragma once
// A prefix code over the symbols 0 to count - 1: symbol i is the lengths[i] bits of codes[i], most
// significant bit first.

#include <cstdint>

namespace tollhaven {

struct PrefixCode {
    int count;
    const uint8_t* lengths;
    const uint32_t* codes;
};

}  // namespace tollhaven
