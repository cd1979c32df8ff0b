/*
 * Reads and writes bit fields most-significant bit first through one bit position. Whole bytes
 * move through a separate byte cursor. Clear zeroes the bytes and resets both.
 */
#include "codec/codec_bit_buffer.h"

#include <cstring>

void CodecBitBuffer::Clear() {
    bytes_.fill(0);
    position_ = 0;
    cursor_ = 0;
}

bool CodecBitBuffer::WriteBits(uint32_t n, uint32_t value) {
    // At most 31 bits, so ReadBits can return any value as a non-negative int32_t and keep -1 for
    // failure.
    if (n > 31 || n > BitsLeft()) return false;
    uint32_t left = n;
    while (left > 0) {
        const uint32_t free = 8 - (position_ & 7);
        const uint32_t take = left < free ? left : free;
        const uint32_t chunk = (value >> (left - take)) & ((1u << take) - 1);
        // Bits are ORed in, so they land correctly only on zeroed bytes. Writing the 5 bits 10110
        // at position 5 puts 101 in byte 0's low bits and 10 in byte 1's top bits.
        bytes_[position_ >> 3] |= static_cast<uint8_t>(chunk << (free - take));
        position_ += take;
        left -= take;
    }
    return true;
}

int32_t CodecBitBuffer::ReadBits(uint32_t n) {
    if (n > 31 || n > BitsLeft()) return -1;
    uint32_t value = 0;
    uint32_t left = n;
    while (left > 0) {
        const uint32_t avail = 8 - (position_ & 7);
        const uint32_t take = left < avail ? left : avail;
        const uint32_t chunk = (bytes_[position_ >> 3] >> (avail - take)) & ((1u << take) - 1);
        value = (value << take) | chunk;
        position_ += take;
        left -= take;
    }
    return static_cast<int32_t>(value);
}

bool CodecBitBuffer::Skip(uint32_t n) {
    // Moves the position back n bits, failing rather than going below 0.
    if (n > position_) return false;
    position_ -= n;
    return true;
}

void CodecBitBuffer::AlignToByte() { position_ = (position_ + 7) & ~7u; }

void CodecBitBuffer::PadToByte() {
    const uint32_t used = position_ & 7;
    if (used == 0) return;
    // Clears the unused low bits. With 3 bits used, 0xFF00 >> 3 truncates to 0xE0.
    bytes_[position_ >> 3] &= static_cast<uint8_t>(0xFF00u >> used);
    position_ += 8 - used;
}

bool CodecBitBuffer::PutBytes(const uint8_t* bytes, uint32_t n) {
    if (n > capacity_ - cursor_) return false;
    if (n > 0) std::memcpy(bytes_.data() + cursor_, bytes, n);
    cursor_ += n;
    return true;
}

bool CodecBitBuffer::TakeBytes(uint8_t* out, uint32_t n) {
    if (n > capacity_ - cursor_) return false;
    if (n > 0) {
        std::memcpy(out, bytes_.data() + cursor_, n);
        // The consumed bytes are zeroed after copying, so they read as 0 afterwards.
        std::memset(bytes_.data() + cursor_, 0, n);
    }
    cursor_ += n;
    return true;
}
