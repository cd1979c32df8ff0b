/*
 * Scalar loops, one per library operation, with lengths given as element counts. In-place variants
 * read and write srcdst, and the rest write dst. They give the benchmarks a plain baseline for the
 * vectorised builds.
 */
#include "bench/dsp/plain_loops.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plain {

void zero(float* dst, int len)
{
    for (int i = 0; i < len; ++i) dst[i] = 0.0f;
}

void copy(const float* src, float* dst, int len)
{
    for (int i = 0; i < len; ++i) dst[i] = src[i];
}

// memmove, unlike copy's loop, gives the right result when src and dst overlap; len * 4 is the
// byte count of len floats.
void move(const float* src, float* dst, int len) { std::memmove(dst, src, static_cast<size_t>(len) * 4); }

void s16ToF32(const int16_t* src, float* dst, int len, float factor)
{
    for (int i = 0; i < len; ++i) dst[i] = static_cast<float>(src[i]) * factor;
}

void f32ToS16(const float* src, int16_t* dst, int len, float factor)
{
    for (int i = 0; i < len; ++i) {
        float y = src[i] * factor;
        // Clamping comes before rounding, so with factor 32768 an input of 1.0 gives 32768, which
        // is clamped to 32767.
        y = y > 32767.0f ? 32767.0f : y < -32768.0f ? -32768.0f : y;
        dst[i] = static_cast<int16_t>(std::nearbyint(y));
    }
}

void addConst(const float* src, float value, float* dst, int len)
{
    for (int i = 0; i < len; ++i) dst[i] = src[i] + value;
}

void addConstInPlace(float value, float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] += value;
}

void mulInPlace(const float* src, float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] *= src[i];
}

void mulConst(const float* src, float value, float* dst, int len)
{
    for (int i = 0; i < len; ++i) dst[i] = src[i] * value;
}

void sqr(const float* src, float* dst, int len)
{
    for (int i = 0; i < len; ++i) dst[i] = src[i] * src[i];
}

void sqrtInPlace(float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] = std::sqrt(srcdst[i]);
}

void maxInPlace(const float* src, float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] = src[i] > srcdst[i] ? src[i] : srcdst[i];
}

void divConstBy(float value, float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] = value / srcdst[i];
}

void clip(float* srcdst, int len, float level)
{
    for (int i = 0; i < len; ++i) srcdst[i] = srcdst[i] > level ? level : srcdst[i] < -level ? -level : srcdst[i];
}

void mulConstInPlace(float value, float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] *= value;
}

void minMax(const float* src, int len, float* lo, float* hi)
{
    // Starts from src[0], so len must be at least 1.
    float l = src[0], h = src[0];
    for (int i = 0; i < len; ++i) {
        l = src[i] < l ? src[i] : l;
        h = src[i] > h ? src[i] : h;
    }
    *lo = l;
    *hi = h;
}

void add(const float* a, const float* b, float* dst, int len)
{
    for (int i = 0; i < len; ++i) dst[i] = a[i] + b[i];
}

void sub(const float* a, const float* b, float* dst, int len)
{
    // The order is b minus a, not a minus b.
    for (int i = 0; i < len; ++i) dst[i] = b[i] - a[i];
}

float normL2(const float* src, int len)
{
    float sum = 0.0f;
    // All len squares add into one float sum before the single sqrt.
    for (int i = 0; i < len; ++i) sum += src[i] * src[i];
    return std::sqrt(sum);
}

void addProductConst(const float* src, float value, float* srcdst, int len)
{
    for (int i = 0; i < len; ++i) srcdst[i] += src[i] * value;
}

void mulComplex(const float* a, const float* b, float* dst, int len)
{
    // Values are interleaved real and imaginary pairs, so len counts complex values and each array
    // spans 2 * len floats; each output is (ar + i·ai)(br + i·bi).
    for (int k = 0; k < len; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        dst[2 * k] = ar * br - ai * bi;
        dst[2 * k + 1] = ai * br + ar * bi;
    }
}

void allocFree(int len)
{
    // aligned_alloc needs a size that is a multiple of the alignment, so the byte count is rounded
    // up: len 10 gives 40 bytes, rounded to 64.
    void* p = std::aligned_alloc(32, (static_cast<size_t>(len) * 4 + 31) & ~size_t{31});
    // The empty asm takes p as an input and clobbers memory, so the compiler cannot drop the
    // allocation and free as unused.
    __asm__ volatile("" : : "r"(p) : "memory");
    std::free(p);
}

}  // namespace plain
