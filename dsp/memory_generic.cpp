// Generic builds of the memory kernels and of the clear and copy entries: bytes until the destination
// is a multiple of 4, then groups of 32 bytes as eight 32-bit words, then the last bytes.

#include <cstring>

#include "dsp/memory.h"

namespace {

// Writes len copies of a W-byte pattern, eight per iteration and then the remainder. For example,
// len 10 is one group of eight plus two. memcpy allows any destination address, and len <= 0
// writes nothing.
template <size_t W>
void fillWords(const uint8_t* pattern, void* dst, int len)
{
    auto* d = static_cast<uint8_t*>(dst);
    size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    for (; n >= 8; n -= 8, d += 8 * W) {
        for (size_t k = 0; k < 8; ++k) std::memcpy(d + k * W, pattern, W);
    }
    for (; n > 0; --n, d += W) std::memcpy(d, pattern, W);
}

template <class T>
void* fillValue(T value, void* dst, int len)
{
    // The pattern holds the value's bytes in native order.
    uint8_t pattern[sizeof value];
    std::memcpy(pattern, &value, sizeof value);
    fillWords<sizeof value>(pattern, dst, len);
    return dst;
}

}  // namespace

void* dspBlockCopy_Generic(const void* src, void* dst, int bytes)
{
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    // Bytes are copied one at a time until the destination is 4-byte aligned, so an address ending
    // in 2 copies two bytes first. The source is not realigned.
    for (; n > 0 && (reinterpret_cast<uintptr_t>(d) & 3); --n) *d++ = *s++;
    for (; n >= 32; n -= 32, d += 32, s += 32) {
        uint32_t words[8];
        // Each 32-byte group is staged through eight words, and memcpy tolerates any source
        // alignment.
        std::memcpy(words, s, sizeof words);
        std::memcpy(d, words, sizeof words);
    }
    for (; n > 0; --n) *d++ = *s++;
    return dst;
}

void* dspBlockZero_Generic(void* dst, int bytes)
{
    auto* d = static_cast<uint8_t*>(dst);
    size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    for (; n > 0 && (reinterpret_cast<uintptr_t>(d) & 3); --n) *d++ = 0;
    for (; n >= 32; n -= 32, d += 32) {
        const uint32_t words[8] = {};
        std::memcpy(d, words, sizeof words);
    }
    for (; n > 0; --n) *d++ = 0;
    return dst;
}

void* dspFill16_Generic(uint16_t value, void* dst, int len) { return fillValue(value, dst, len); }
void* dspFill32_Generic(uint32_t value, void* dst, int len) { return fillValue(value, dst, len); }
void* dspFill64_Generic(uint64_t value, void* dst, int len) { return fillValue(value, dst, len); }

void* dspFill128_Generic(const void* value, void* dst, int len)
{
    // The 16 bytes at value are repeated exactly as given.
    fillWords<16>(static_cast<const uint8_t*>(value), dst, len);
    return dst;
}

DspStatus dspZeroF32_Generic(float* dst, int len)
{
    if (!dst) return dspErrNullPointer;
    // The cap keeps len*4 within int.
    if (len <= 0 || len > dspMaxLengthF32) return dspErrLength;
    dspBlockZero_Generic(dst, len * 4);
    return dspOk;
}

DspStatus dspZeroC32_Generic(DspComplex32* dst, int len)
{
    if (!dst) return dspErrNullPointer;
    // len*8 stays below 2^31 because len is at most 2^28-1.
    if (len <= 0 || len > dspMaxLengthC32) return dspErrLength;
    dspBlockZero_Generic(dst, len * 8);
    return dspOk;
}

DspStatus dspCopyF32_Generic(const float* src, float* dst, int len)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0 || len > dspMaxLengthF32) return dspErrLength;
    dspBlockCopy_Generic(src, dst, len * 4);
    return dspOk;
}
