// Generic builds of the move and the constant arithmetic. Each result is one single-precision addition
// or multiplication rounded once, so float arithmetic gives the bits every build gives.

#include "dsp/memory.h"
#include "dsp/move_const.h"
#include "dsp/scalar_access.h"

DspStatus dspMoveF32_Generic(const float* src, float* dst, int len)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0 || len > dspMaxLengthF32) return dspErrLength;
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    auto* d = reinterpret_cast<uint8_t*>(dst);
    const size_t n = static_cast<size_t>(len) * 4;
    // One byte at a time, away from the side that the destination would overwrite first.
    const uintptr_t from = reinterpret_cast<uintptr_t>(s), to = reinterpret_cast<uintptr_t>(d);
    if (to < from) {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    } else if (to > from) {
        for (size_t i = n; i-- > 0;) d[i] = s[i];
    }
    return dspOk;
}

DspStatus dspCopyF32B_Generic(const float* src, float* dst, int len) { return dspCopyF32_Generic(src, dst, len); }

DspStatus dspAddConstF32_Generic(const float* src, float value, float* dst, int len)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    if (value == 0.0f) return dspCopyF32B_Generic(src, dst, len);
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) scalar::store(dst, i, scalar::load(src, i) + value);
    return dspOk;
}

DspStatus dspAddConstF32InPlace_Generic(float value, float* srcdst, int len)
{
    if (!srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    if (value == 0.0f) return dspOk;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) scalar::store(srcdst, i, scalar::load(srcdst, i) + value);
    return dspOk;
}

DspStatus dspMulF32InPlace_Generic(const float* src, float* srcdst, int len)
{
    if (!src || !srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i)
        scalar::store(srcdst, i, scalar::load(srcdst, i) * scalar::load(src, i));
    return dspOk;
}
