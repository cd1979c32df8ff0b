// Generic builds of the maximum, the division and the clipping.

#include "dsp/max_div_clip.h"
#include "dsp/scalar_access.h"

namespace {

// What an x87 load and store makes of a float: the same value, with a signalling NaN turned quiet.
float throughX87(float x) { return scalar::isNaN(x) ? scalar::fromBits(scalar::bits(x) | 0x00400000u) : x; }

}  // namespace

DspStatus dspMaxF32InPlace_Generic(const float* src, float* srcdst, int len)
{
    if (!src || !srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const float s = scalar::load(src, i), d = scalar::load(srcdst, i);
        // The kept element passes through an x87 register too.
        scalar::store(srcdst, i, s > d ? s : throughX87(d));
    }
    return dspOk;
}

DspStatus dspDivConstByF32_Generic(const float* src, float value, float* dst, int len)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    const float nan = scalar::fromBits(0xFFC00000u);
    if (value == 0.0f) value = 0.0f;  // -0.0 counts as +0.0
    const float overZero = value > 0.0f ? scalar::fromBits(0x7F800000u) : value < 0.0f ? scalar::fromBits(0xFF800000u) : nan;
    bool zeroDivisor = false;
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const float x = scalar::load(src, i);
        if (x == 0.0f) {
            zeroDivisor = true;
            scalar::store(dst, i, overZero);
        } else {
            // A single quotient, correctly rounded in single precision like the SSE builds'.
            scalar::store(dst, i, value / x);
        }
    }
    return zeroDivisor ? dspWarnDivideByZero : dspOk;
}

DspStatus dspDivConstByF32InPlace_Generic(float value, float* srcdst, int len)
{
    return dspDivConstByF32_Generic(srcdst, value, srcdst, len);
}

DspStatus dspClipMagnitudeF32InPlace_Generic(float* srcdst, int len, float level)
{
    if (!srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    if (level < 0.0f) return dspErrNegativeLevel;
    const float negated = scalar::fromBits(scalar::bits(level) ^ 0x80000000u);
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        const float x = scalar::load(srcdst, i);
        if ((x < 0.0f ? -x : x) > level) scalar::store(srcdst, i, x < 0.0f ? negated : level);
    }
    return dspOk;
}
