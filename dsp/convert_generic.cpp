// Generic builds of the sample conversions.

#include <cmath>

#include "dsp/convert.h"
#include "dsp/scalar_access.h"

namespace {

int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu)); }

void storeS16(int16_t* dst, size_t i, int16_t v) { std::memcpy(reinterpret_cast<uint8_t*>(dst) + 2 * i, &v, 2); }

int16_t loadS16(const int16_t* src, size_t i)
{
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(src) + 2 * i, 2);
    return v;
}

// y has been formed at x87 precision; the rules of the generic build, returning the int16 result.
int16_t roundToS16(long double y, int rounding)
{
    if (rounding == 0 || rounding == 1) {
        if (y > 32767.0L) return 32767;
        if (y < -32768.0L) return -32768;
        if (std::isnan(y)) return 0;
        if (rounding == 0) return low16(dspTruncToInt32X87(y));
        // Half away from zero, then a half-way value that landed on an odd integer steps back to even.
        const long double f = y >= 0 ? y + 0.5L : y - 0.5L;
        int32_t e = dspTruncToInt32X87(f);
        if ((e & 1) && f == static_cast<long double>(e)) e += y >= 0 ? -1 : 1;
        return low16(e);
    }
    if (y >= 32767.0L) return 32767;
    if (y <= -32768.0L) return -32768;
    // A NaN takes the first branch and converts to 0x80000000, whose low half is 0.
    return low16(dspTruncToInt32X87(y < 0 ? y - 0.5L : y + 0.5L));
}

}  // namespace

int32_t dspTruncToInt32X87(long double value)
{
    uint16_t saved;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    const uint16_t truncating = saved | 0x0C00;
    int32_t out;
    __asm__ volatile("fldcw %1\n\tfistpl %0\n\tfldcw %2" : "=m"(out) : "m"(truncating), "m"(saved), "t"(value) : "st");
    return out;
}

DspStatus dspConvertS16ToF32_Generic(const int16_t* src, float* dst, int len, int scale)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    const size_t n = static_cast<size_t>(len);
    if (scale == 0) {
        for (size_t i = 0; i < n; ++i) scalar::store(dst, i, static_cast<float>(loadS16(src, i)));
        return dspOk;
    }
    const int s = scale > 126 ? 126 : scale < -112 ? -112 : scale;
    const float factor = scalar::fromBits(static_cast<uint32_t>(127 - s) << 23);
    // Every product is exact, so single precision gives the same bits as any wider format.
    for (size_t i = 0; i < n; ++i) scalar::store(dst, i, static_cast<float>(loadS16(src, i)) * factor);
    return dspOk;
}

DspStatus dspConvertF32ToS16_Generic(const float* src, int16_t* dst, int len, int rounding, int scale)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    // The factor and the products are formed in long double, whose exponent range keeps 2^-scale exact
    // (and finite) far beyond single and double range, so no scale overflows the factor; past +-20000
    // every product is 0 or out of range anyway.
    const int s = scale > 20000 ? 20000 : scale < -20000 ? -20000 : scale;
    const long double factor = std::ldexp(1.0L, -s);
    const size_t n = static_cast<size_t>(len);
    for (size_t i = 0; i < n; ++i) {
        const long double y = static_cast<long double>(scalar::load(src, i)) * factor;
        storeS16(dst, i, roundToS16(y, rounding));
    }
    return dspOk;
}
