#pragma once
// The registry record of one codec: its id, name, the sampling rates it takes, and the pair of functions
// that make and destroy it.

#include "protocol/codec.h"

#include <cstdint>
#include <string>
#include <vector>

struct CodecInfo {
    using CreateFunction = Codec* (*)(int32_t variant);
    using DestroyFunction = void (*)(Codec* codec);

    CodecId id = 0;
    std::string name;
    std::vector<uint32_t> rates;
    // Returns a new codec, or null when out of memory.
    CreateFunction create = nullptr;
    // Deletes the codec through its virtual destructor; null is ignored.
    DestroyFunction destroy = nullptr;

    // Frees the record's list and name.
    void Release();
};
