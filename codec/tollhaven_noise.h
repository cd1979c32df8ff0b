#pragma once
// The decoder's noise source, one per process and shared by every decoder: a linear congruential seed
// that picks values from a table of 8192 normally distributed floats. The seed is updated without a
// lock; decoders run on the engine's one tick thread, and its sequence never reaches the bitstream.

#include <cstdint>

class TollhavenNoise {
public:
    static constexpr uint32_t kTableSize = 8192;

    // Advances the seed (seed · 22695477 + 1, modulo 2^32) and returns its top 13 bits.
    static uint32_t NextIndex();
    // The table value at the next index.
    static float Next();

    static const float* Table();
    static uint32_t Seed();
};
