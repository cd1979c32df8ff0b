#pragma once
// Thin memory and arithmetic helpers of the rendering code over the signal-processing library; the
// operations answer true when the library reports success.

#include <cstdint>

#include "dsp/dsp.h"

namespace render_vectors {

inline float* AllocFloats(int32_t length) { return dspAllocF32(length); }
inline DspComplex32* AllocComplex(int32_t length) { return dspAllocC32(length); }
inline bool ZeroFloats(float* data, int32_t length) { return dspZeroF32(data, length) == dspOk; }
inline bool ZeroComplex(DspComplex32* data, int32_t length) { return dspZeroC32(data, length) == dspOk; }
inline void FreeFloats(float* data) { dspFree(data); }
inline void FreeComplex(DspComplex32* data) { dspFree(data); }
inline bool MultiplyComplex(const DspComplex32* a, const DspComplex32* b, DspComplex32* dst, int32_t length)
{
    return dspMulC32(a, b, dst, length) == dspOk;
}
inline bool AddComplex(const DspComplex32* src, DspComplex32* srcdst, int32_t length) { return dspAddC32InPlace(src, srcdst, length) == dspOk; }

}  // namespace render_vectors
