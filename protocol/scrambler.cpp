/*
 * Applies and strips the seed-driven XOR stream that scrambler.h describes. XOR with the same
 * stream undoes itself, so Scramble and Unscramble share ApplyStream and differ only in appending
 * or removing the seed byte.
 */
#include "protocol/scrambler.h"

#include <random>

namespace Packet {

namespace {

constexpr size_t kFirstScrambled = 2;

void ApplyStream(std::string& bytes, uint8_t seed) {
    uint8_t s = seed;
    for (size_t i = kFirstScrambled; i < bytes.size(); ++i) {
        // Example: seed 0 gives the stream 5, then 114 (370 mod 256); a buffer of two bytes or
        // fewer passes through unchanged.
        s = static_cast<uint8_t>(s * 73 + 5);
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ s);
    }
}

}  // namespace

void Scramble(std::string& bytes, uint8_t seed) {
    ApplyStream(bytes, seed);
    bytes.push_back(static_cast<char>(seed));
}

bool Unscramble(std::string& bytes) {
    if (bytes.empty()) return false;
    const uint8_t seed = static_cast<uint8_t>(bytes.back());
    bytes.pop_back();
    ApplyStream(bytes, seed);
    return true;
}

uint8_t RandomSeed() {
    thread_local std::minstd_rand generator{std::random_device{}()};
    // Keeps bits 8 to 15 of the output; each thread has its own generator, seeded once from
    // random_device.
    return static_cast<uint8_t>(generator() >> 8);
}

}  // namespace Packet
