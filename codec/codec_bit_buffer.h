#pragma once
// The bit buffer both sides of the transform codec use: 1024 bytes, written and read most significant
// bit first (the first bit of a frame is bit 7 of byte 0). Bits are counted by a bit position; whole
// bytes go in and out through a separate byte cursor.

#include <array>
#include <cstdint>

class CodecBitBuffer {
public:
    static constexpr uint32_t kCapacity = 1024;

    CodecBitBuffer() = default;

    // Zeroes every byte; position and cursor back to 0.
    void Clear();

    // Adds the low n bits of value at the position. Writing relies on the bytes ahead being zero (as
    // Clear leaves them). False, with nothing written, when n > 31 or the bits do not fit.
    bool WriteBits(uint32_t n, uint32_t value);
    // The next n bits (n at most 31) as an unsigned value; -1, with the position unchanged, when fewer
    // than n bits are left.
    int32_t ReadBits(uint32_t n);
    // Un-reads the last n bits; false when fewer than n have been read.
    bool Skip(uint32_t n);

    uint32_t BitsLeft() const { return kCapacity * 8 - position_; }
    uint32_t Position() const { return position_; }
    void AlignToByte();
    // Clears the rest of the current byte and moves to the next boundary.
    void PadToByte();

    // Copies n bytes in at the byte cursor; false when they do not fit before the end.
    bool PutBytes(const uint8_t* bytes, uint32_t n);
    // Copies n bytes out from the byte cursor and zeroes them behind it; false when fewer are left.
    bool TakeBytes(uint8_t* out, uint32_t n);

    const uint8_t* Bytes() const { return bytes_.data(); }

private:
    uint32_t capacity_ = kCapacity;
    uint32_t position_ = 0;
    std::array<uint8_t, kCapacity> bytes_{};
    uint32_t cursor_ = 0;
};
