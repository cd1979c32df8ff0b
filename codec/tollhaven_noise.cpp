#include "codec/tollhaven_noise.h"

#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

namespace {

// Relaxed loads and stores: no lock and no ordering, as the noise needs none, but no data race either.
std::atomic<uint32_t> gSeed{1};

// Box-Muller pairs from a fixed 64-bit generator, so every process has the same table.
std::array<float, TollhavenNoise::kTableSize> MakeTable() {
    std::array<float, TollhavenNoise::kTableSize> table{};
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;  // in (0, 1)
    };
    for (uint32_t i = 0; i < TollhavenNoise::kTableSize; i += 2) {
        const double radius = std::sqrt(-2.0 * std::log(uniform()));
        const double angle = 2.0 * std::numbers::pi * uniform();
        table[i] = static_cast<float>(radius * std::cos(angle));
        table[i + 1] = static_cast<float>(radius * std::sin(angle));
    }
    return table;
}

}  // namespace

const float* TollhavenNoise::Table() {
    static const std::array<float, kTableSize> table = MakeTable();
    return table.data();
}

uint32_t TollhavenNoise::NextIndex() {
    const uint32_t seed = gSeed.load(std::memory_order_relaxed) * 22695477u + 1u;
    gSeed.store(seed, std::memory_order_relaxed);
    return seed >> 19;
}

float TollhavenNoise::Next() {
    const float* table = Table();
    return table[NextIndex()];
}

uint32_t TollhavenNoise::Seed() { return gSeed.load(std::memory_order_relaxed); }
