#pragma once
// The byte scrambling of unprefixed packets. The version and type bytes (indices 0 and 1) stay plain; every
// later byte is XORed with the stream s = s * 73 + 5 (mod 256) that starts from a seed byte, and the seed
// travels as the last byte of the datagram.

#include <cstdint>
#include <string>

namespace Packet {

// Scrambles bytes[2..] with the stream of seed and appends the seed.
void Scramble(std::string& bytes, uint8_t seed);

// Takes the last byte as the seed, removes it and unscrambles bytes[2..] in place. False, changing nothing,
// when bytes is empty; one byte is just the seed.
bool Unscramble(std::string& bytes);

// A seed byte for a new message. Any source of bytes will do: the receiver uses the seed it is sent.
uint8_t RandomSeed();

}  // namespace Packet
