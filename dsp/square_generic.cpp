// Generic builds of the products, squares and square roots. Each result is one product of two singles
// rounded once to single, which single-precision arithmetic gives directly.

#include <cmath>

#include "dsp/memory.h"
#include "dsp/scalar_access.h"
#include "dsp/square.h"

DspStatus dspMulConstF32_Generic(const float* src, float value, float* dst, int len)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    if (value == 1.0f) return dspCopyF32_Generic(src, dst, len);
    if (value == 0.0f) return dspZeroF32_Generic(dst, len);
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) scalar::store(dst, i, scalar::load(src, i) * value);
    return dspOk;
}

DspStatus dspSqrF32_Generic(const float* src, float* dst, int len)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const float x = scalar::load(src, i);
        scalar::store(dst, i, x * x);
    }
    return dspOk;
}

DspStatus dspSqrF32InPlace_Generic(float* srcdst, int len) { return dspSqrF32_Generic(srcdst, srcdst, len); }

DspStatus dspSqrtF32InPlace_Generic(float* srcdst, int len)
{
    if (!srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    bool negative = false;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const float x = scalar::load(srcdst, i);
        if (x > 0.0f) {
            // The double root rounded to single is the correctly rounded single root.
            scalar::store(srcdst, i, static_cast<float>(std::sqrt(static_cast<double>(x))));
        } else if (x < 0.0f) {
            scalar::store(srcdst, i, scalar::fromBits(0xFFC00000u));
            negative = true;
        }
        // Zeros of either sign and NaNs stay as they are.
    }
    return negative ? dspWarnSqrtNegative : dspOk;
}
