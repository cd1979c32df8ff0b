/*
 * Builds multi-level lookup tables from a PrefixCode and decodes symbols by reading stepBits bits
 * at a time. Read follows link entries until it reaches a leaf, which gives the symbol and the
 * number of surplus bits to hand back with Skip. Table 0 is the root, and Insert adds sub-tables
 * on demand, filling every slot a short code covers. The shared decoders are built once, on first
 * use, and handed out as references.
 */
#include "codec/prefix_decoder.h"

#include "codec/energy_codes.h"
#include "codec/spectral_codes.h"

#include <array>

namespace tollhaven {

PrefixDecoder::PrefixDecoder(const PrefixCode& code, int stepBits) : stepBits_(stepBits) {
    NewTable();
    for (int symbol = 0; symbol < code.count; ++symbol) {
        if (!Insert(symbol, code.lengths[symbol], code.codes[symbol])) {
            // One rejected code discards all the tables, so Valid reports false instead of leaving
            // a partial decoder.
            entries_.clear();
            return;
        }
    }
}

uint32_t PrefixDecoder::NewTable() {
    // Each table occupies 2^stepBits consecutive entries, so a new table's index is the old size
    // divided by that. With stepBits 4 and 32 entries, the new table is table 2.
    const uint32_t index = static_cast<uint32_t>(entries_.size() >> stepBits_);
    entries_.resize(entries_.size() + (std::size_t{1} << stepBits_), kNoCode);
    return index;
}

bool PrefixDecoder::Insert(int symbol, uint32_t length, uint32_t code) {
    const uint32_t k = static_cast<uint32_t>(stepBits_);
    if (length < 1 || length > 31 || symbol >= static_cast<int>(kNoCode)) return false;
    uint32_t table = 0;
    uint32_t consumed = 0;
    while (length - consumed > k) {
        // Takes the next k bits from the top of the code. For length 10 and k = 4 it takes bits 9
        // to 6, then bits 5 to 2, leaving 2 bits for the leaf.
        const uint32_t chunk = (code >> (length - consumed - k)) & ((1u << k) - 1);
        const std::size_t at = (std::size_t{table} << k) + chunk;
        if (entries_[at] == kNoCode) {
            const uint32_t next = NewTable();
            // A link entry keeps the child table's index in its high half.
            entries_[at] = (next << 16) | kLink;
        } else if ((entries_[at] & 0xFFFF) != kLink) {
            return false;  // a shorter code is a prefix of this one
        }
        table = entries_[at] >> 16;
        consumed += k;
    }
    const uint32_t rest = length - consumed;
    // The remaining bits sit at the top of a k-bit slot, and every value of the low k - rest bits
    // maps to the symbol. With rest 2 and k 4, four slots are filled, each recording 2 bits to
    // give back.
    const uint32_t top = (code & ((1u << rest) - 1)) << (k - rest);
    for (uint32_t fill = 0; fill < (1u << (k - rest)); ++fill) {
        const std::size_t at = (std::size_t{table} << k) + (top | fill);
        // An occupied slot means two codes overlap, which fails the build.
        if (entries_[at] != kNoCode) return false;
        entries_[at] = ((k - rest) << 16) | static_cast<uint32_t>(symbol);
    }
    return true;
}

int PrefixDecoder::Read(CodecBitBuffer& bits) const {
    if (entries_.empty()) return -1;
    uint32_t table = 0;
    for (;;) {
        const int32_t chunk = bits.ReadBits(static_cast<uint32_t>(stepBits_));
        if (chunk < 0) return -1;
        const uint32_t entry = entries_[(std::size_t{table} << stepBits_) + static_cast<uint32_t>(chunk)];
        const uint32_t low = entry & 0xFFFF;
        if (low == kLink) {
            table = entry >> 16;
            continue;
        }
        if (low == kNoCode) return -1;
        // Gives back the bits read past this code so they start the next one.
        if (!bits.Skip(entry >> 16)) return -1;
        return static_cast<int>(low);
    }
}

// The decoders are never destroyed: a room's engine may still decode while the static objects go at exit.
const PrefixDecoder& IntraStepDecoder() {
    // Built on the first call; every later call returns the same decoder.
    static const PrefixDecoder& decoder = *new PrefixDecoder(kIntraStepCode, 4);
    return decoder;
}

const PrefixDecoder& MeanDecoder() {
    static const PrefixDecoder& decoder = *new PrefixDecoder(kMeanCode, 4);
    return decoder;
}

const PrefixDecoder& InterDecoder() {
    static const PrefixDecoder& decoder = *new PrefixDecoder(kInterCode, 4);
    return decoder;
}

const PrefixDecoder& SpectralDecoder(int category) {
    static const auto& decoders = *new std::array<PrefixDecoder, kSpectralCodeCount - 1>{
        PrefixDecoder(kSpectralCodes[1], 6),  PrefixDecoder(kSpectralCodes[2], 6),
        PrefixDecoder(kSpectralCodes[3], 6),  PrefixDecoder(kSpectralCodes[4], 6),
        PrefixDecoder(kSpectralCodes[5], 6),  PrefixDecoder(kSpectralCodes[6], 6),
        PrefixDecoder(kSpectralCodes[7], 6),  PrefixDecoder(kSpectralCodes[8], 6),
        PrefixDecoder(kSpectralCodes[9], 6),  PrefixDecoder(kSpectralCodes[10], 6),
        PrefixDecoder(kSpectralCodes[11], 6), PrefixDecoder(kSpectralCodes[12], 6),
        PrefixDecoder(kSpectralCodes[13], 6), PrefixDecoder(kSpectralCodes[14], 6),
    };
    // The array starts at code 1, so category c is at index c - 1.
    return decoders[category - 1];
}

}  // namespace tollhaven
