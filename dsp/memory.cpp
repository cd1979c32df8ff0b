/*
 * Hands out 32-byte aligned blocks through the current allocator table, storing each raw pointer
 * in the 8 bytes before its block so release can recover it. The typed allocators bound lengths so
 * that byte counts fit in an int, and the entries expose allocation, release, clearing and
 * copying.
 */
#include "dsp/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

DspAllocatorTable allocator = {std::malloc, std::calloc, std::realloc, std::free};

// 32 bytes for the alignment and 8 for the raw pointer kept before the block.
constexpr size_t kOverhead = 40;

}  // namespace

DspAllocatorTable dspSetAllocatorTableForTesting(const DspAllocatorTable& table)
{
    // The previous table is returned so that a test can put it back.
    const DspAllocatorTable previous = allocator;
    allocator = table;
    return previous;
}

void* dspAlignedMalloc(int len)
{
    if (len <= 0) return nullptr;
    void* raw = allocator.allocate(static_cast<size_t>(len) + kOverhead);
    if (!raw) return nullptr;
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    // Rounding r+39 down to a multiple of 32 lands 8 to 39 bytes past raw, which leaves room for
    // the stored pointer and keeps the block inside len+40 bytes. For example, raw 0x1008 gives
    // 0x1020.
    const uintptr_t p = (r + kOverhead - 1) & ~uintptr_t{31};
    std::memcpy(reinterpret_cast<void*>(p - sizeof raw), &raw, sizeof raw);
    return reinterpret_cast<void*>(p);
}

void dspAlignedFree(void* block)
{
    if (!block) return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof raw, sizeof raw);
    allocator.release(raw);
}

float* dspAllocF32_Generic(int len)
{
    // The cap keeps len*4 below 2^31, so the byte count cannot overflow.
    if (len <= 0 || len > dspMaxLengthF32) return nullptr;
    return static_cast<float*>(dspAlignedMalloc(len * 4));
}

DspComplex32* dspAllocC32_Generic(int len)
{
    if (len <= 0 || len > dspMaxLengthC32) return nullptr;
    return static_cast<DspComplex32*>(dspAlignedMalloc(len * 8));
}

uint8_t* dspAllocBytes_Generic(int len) { return static_cast<uint8_t*>(dspAlignedMalloc(len)); }

void dspFree_Generic(void* block) { dspAlignedFree(block); }

DSP_ENTRY(float*, dspAllocF32, (int len), (len))
DSP_ENTRY(DspComplex32*, dspAllocC32, (int len), (len))
DSP_ENTRY(uint8_t*, dspAllocBytes, (int len), (len))
DSP_ENTRY(void, dspFree, (void* block), (block))
DSP_ENTRY(DspStatus, dspZeroF32, (float* dst, int len), (dst, len))
DSP_ENTRY(DspStatus, dspZeroC32, (DspComplex32* dst, int len), (dst, len))
DSP_ENTRY(DspStatus, dspCopyF32, (const float* src, float* dst, int len), (src, dst, len))
