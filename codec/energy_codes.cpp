/*
 * Defines the three energy prefix codes as pairs of length and code tables indexed by value + 16.
 * Each pair is wrapped in a PrefixCode that the decoders expand into lookup tables. A code word is
 * the low lengths[i] bits of codes[i], so a small code entry under a long length is a word made
 * mostly of leading zero bits.
 */
#include "codec/energy_codes.h"

namespace tollhaven {
namespace {

// Values -16 to 15 in order.
const uint8_t kIntraLengths[kEnergySymbols] = {15, 15, 14, 13, 12, 11, 10, 9, 7, 6, 6, 5, 4, 4, 3, 3,
                                               2,  3,  4,  5,  5,  6,  7,  7, 7, 8, 8, 9, 10, 11, 12, 12};
// Each code table lines up entry for entry with the length table above it. A symbol's word must
// not be a prefix of another's, or PrefixDecoder rejects the whole code.
const uint32_t kIntraCodes[kEnergySymbols] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 3, 3, 4, 3, 4,
                                              3, 5, 5, 4, 5, 5, 3, 4, 5, 2, 3, 3, 3, 3, 2, 3};

const uint8_t kMeanLengths[kEnergySymbols] = {18, 18, 18, 18, 18, 18, 18, 14, 18, 12, 10, 9, 8, 5, 5, 2,
                                              1,  3,  5,  6,  8,  9,  9,  12, 12, 13, 18, 18, 18, 18, 17, 17};
const uint32_t kMeanCodes[kEnergySymbols] = {0, 1, 2, 3, 4, 5, 6, 1, 7, 1, 1, 1, 2, 1, 2, 1,
                                             1, 1, 3, 1, 3, 2, 3, 2, 3, 1, 8, 9, 10, 11, 6, 7};

const uint8_t kInterLengths[kEnergySymbols] = {22, 22, 22, 22, 22, 18, 15, 14, 12, 10, 8,  7,  6,  5,  4,  2,
                                               2,  2,  4,  5,  6,  7,  7,  9,  11, 13, 16, 17, 19, 22, 22, 22};
const uint32_t kInterCodes[kEnergySymbols] = {0, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1,
                                              2, 3, 3, 3, 3, 2, 3, 1, 1, 1, 1, 1, 1, 5, 6, 7};

}  // namespace

// A PrefixCode holds only pointers to the tables above, not copies. The tables have static
// storage, so they outlive every decoder built from them.
const PrefixCode kIntraStepCode = {kEnergySymbols, kIntraLengths, kIntraCodes};
const PrefixCode kMeanCode = {kEnergySymbols, kMeanLengths, kMeanCodes};
const PrefixCode kInterCode = {kEnergySymbols, kInterLengths, kInterCodes};

}  // namespace tollhaven
