#pragma once
// Aligned memory of the signal-processing library, and clearing, copying and filling of blocks.
//
// Every block the library hands out is 32-byte aligned. The allocation behind it is len + 40 bytes;
// the block starts at the first multiple of 32 at least 8 bytes past the raw address, which is kept in
// the 8 bytes just before the block. Any build may release a block that any build allocated.

#include <cstddef>
#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dispatch.h"

// Longest float and complex vectors whose byte size fits in 32 bits; longer ones are refused
// (dspErrLength, or null from the allocators).
inline constexpr int dspMaxLengthF32 = (1 << 29) - 1;
inline constexpr int dspMaxLengthC32 = (1 << 28) - 1;

// The heap functions the library takes memory through (allocate and release are the ones used).
struct DspAllocatorTable {
    void* (*allocate)(size_t bytes);
    void* (*allocateCleared)(size_t count, size_t bytes);
    void* (*reallocate)(void* block, size_t bytes);
    void (*release)(void* block);
};

// Test only: the library runs on the C runtime's heap; a test may watch it through its own table.
// Returns the table in use before.
DspAllocatorTable dspSetAllocatorTableForTesting(const DspAllocatorTable& table);

// len bytes, 32-byte aligned, not cleared; null when len <= 0 or memory is short.
void* dspAlignedMalloc(int len);
// Releases a block of these allocators; null does nothing.
void dspAlignedFree(void* block);

// Dispatch entries.
float* dspAllocF32(int len);                       // null when len <= 0, too long, or memory is short
DspComplex32* dspAllocC32(int len);                // likewise, len complex values
uint8_t* dspAllocBytes(int len);                   // likewise, len bytes
void dspFree(void* block);                         // null is ignored
DspStatus dspZeroF32(float* dst, int len);         // -8 null dst (tested first), -6 bad len
DspStatus dspZeroC32(DspComplex32* dst, int len);  // -8 null dst (tested first), -6 bad len
DspStatus dspCopyF32(const float* src, float* dst, int len);  // regions must not overlap

DSP_DECLARE_SHARED_BUILDS(float*, dspAllocF32, (int len));
DSP_DECLARE_SHARED_BUILDS(DspComplex32*, dspAllocC32, (int len));
DSP_DECLARE_SHARED_BUILDS(uint8_t*, dspAllocBytes, (int len));
DSP_DECLARE_SHARED_BUILDS(void, dspFree, (void* block));
DSP_DECLARE_BUILDS(DspStatus, dspZeroF32, (float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspZeroC32, (DspComplex32* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspCopyF32, (const float* src, float* dst, int len));

// Kernels: no checks, no status; a count <= 0 does nothing; any byte address works; they return dst.
// The copy is for regions that do not overlap (src equal to dst leaves the data as it is).
DSP_DECLARE_BUILDS(void*, dspBlockCopy, (const void* src, void* dst, int bytes));
DSP_DECLARE_BUILDS(void*, dspBlockZero, (void* dst, int bytes));
// Fills of len 16-, 32-, 64- and 128-bit patterns (the 128-bit pattern is given by its 16 bytes).
DSP_DECLARE_BUILDS(void*, dspFill16, (uint16_t value, void* dst, int len));
DSP_DECLARE_BUILDS(void*, dspFill32, (uint32_t value, void* dst, int len));
DSP_DECLARE_BUILDS(void*, dspFill64, (uint64_t value, void* dst, int len));
DSP_DECLARE_BUILDS(void*, dspFill128, (const void* value, void* dst, int len));
