// Generic builds of the complex operations.

#include "dsp/complex.h"
#include "dsp/scalar_access.h"

DspStatus dspMulC32_Generic(const DspComplex32* src1, const DspComplex32* src2, DspComplex32* dst, int len)
{
    if (!src1 || !src2 || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    const auto* a = reinterpret_cast<const float*>(src1);
    const auto* b = reinterpret_cast<const float*>(src2);
    auto* d = reinterpret_cast<float*>(dst);
    // Each part is formed in double from exact products and rounded once there, then again to single on
    // the store: the generic build's two roundings.
    for (size_t k = 0; k < 2 * static_cast<size_t>(len); k += 2) {
        const double ar = scalar::load(a, k), ai = scalar::load(a, k + 1);
        const double br = scalar::load(b, k), bi = scalar::load(b, k + 1);
        const double re = ar * br - ai * bi;
        const double im = ai * br + ar * bi;
        scalar::store(d, k, static_cast<float>(re));
        scalar::store(d, k + 1, static_cast<float>(im));
    }
    return dspOk;
}

DspStatus dspAddF32InPlace_Generic(const float* src, float* srcdst, int len)
{
    if (!src || !srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) scalar::store(srcdst, i, scalar::load(srcdst, i) + scalar::load(src, i));
    return dspOk;
}

DspStatus dspAddC32InPlace_Generic(const DspComplex32* src, DspComplex32* srcdst, int len)
{
    if (len <= 0) return dspErrLength;
    if (!src || !srcdst) return dspErrNullPointer;
    // Twice the length must stay a positive 32-bit count.
    if (len > 0x3FFFFFFF) return dspErrLength;
    return dspAddF32InPlace_Generic(reinterpret_cast<const float*>(src), reinterpret_cast<float*>(srcdst), 2 * len);
}
