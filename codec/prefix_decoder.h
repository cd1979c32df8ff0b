#pragma once
// Reads the symbols of a prefix code through chained lookup tables of 2^k entries, k bits per step.
// An entry whose low 16 bits are all ones links to the table named by its high 16 bits; any other entry
// holds a symbol in its low 16 bits and, in its high 16 bits, how many of the bits just read belong to
// the next code and are given back.

#include "codec/codec_bit_buffer.h"
#include "codec/prefix_code.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tollhaven {

class PrefixDecoder {
public:
    // Builds the tables; a code that is not prefix-free, or whose lengths lie outside 1 to 31, leaves
    // the decoder empty (every read fails).
    PrefixDecoder(const PrefixCode& code, int stepBits);

    // The next symbol, or -1 when fewer than stepBits bits are left, no code matches, or giving bits
    // back would move before the start of the buffer.
    int Read(CodecBitBuffer& bits) const;

    bool Valid() const { return !entries_.empty(); }
    std::size_t TableCount() const { return entries_.size() >> stepBits_; }

private:
    static constexpr uint32_t kLink = 0xFFFF;
    static constexpr uint32_t kNoCode = 0xFFFE;

    bool Insert(int symbol, uint32_t length, uint32_t code);
    uint32_t NewTable();

    int stepBits_;
    std::vector<uint32_t> entries_;
};

// The process-wide decoders: 4-bit steps for the energy codes, 6-bit steps for the spectral codes.
const PrefixDecoder& IntraStepDecoder();
const PrefixDecoder& MeanDecoder();
const PrefixDecoder& InterDecoder();
// Category 1 to 14.
const PrefixDecoder& SpectralDecoder(int category);

}  // namespace tollhaven
