// Generic builds of the element-wise arithmetic and the reductions.

#include <cmath>

#include "dsp/arith_reduce.h"
#include "dsp/memory.h"
#include "dsp/scalar_access.h"

DspStatus dspMulConstF32InPlace_Generic(float value, float* srcdst, int len)
{
    if (!srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    if (value == 1.0f) return dspOk;
    if (value == 0.0f) return dspZeroF32_Generic(srcdst, len);
    // A single product rounded once to single: the bits of every build.
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) scalar::store(srcdst, i, scalar::load(srcdst, i) * value);
    return dspOk;
}

DspStatus dspMinMaxF32_Generic(const float* src, int len, float* min_out, float* max_out)
{
    if (!src || !min_out || !max_out) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    float lo = scalar::load(src, 0), hi = lo;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const float x = scalar::load(src, i);
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    *min_out = lo;
    *max_out = hi;
    return dspOk;
}

DspStatus dspAddF32_Generic(const float* src1, const float* src2, float* dst, int len)
{
    if (!src1 || !src2 || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i)
        scalar::store(dst, i, scalar::load(src1, i) + scalar::load(src2, i));
    return dspOk;
}

DspStatus dspSubF32_Generic(const float* src1, const float* src2, float* dst, int len)
{
    if (!src1 || !src2 || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i)
        scalar::store(dst, i, scalar::load(src2, i) - scalar::load(src1, i));
    return dspOk;
}

DspStatus dspNormL2F32_Generic(const float* src, int len, float* norm_out)
{
    if (!src || !norm_out) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    // One running sum in double, whose exponent range holds the square of any float, so nothing
    // overflows before the root.
    double sum = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const double x = scalar::load(src, i);
        sum += x * x;
    }
    *norm_out = static_cast<float>(std::sqrt(sum));
    return dspOk;
}

DspStatus dspAddProductConstF32_Generic(const float* src, float value, float* srcdst, int len)
{
    if (!src || !srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    // The product is exact in double and the sum rounded there, then again to single on the store.
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const double sum = static_cast<double>(scalar::load(src, i)) * value + scalar::load(srcdst, i);
        scalar::store(srcdst, i, static_cast<float>(sum));
    }
    return dspOk;
}
