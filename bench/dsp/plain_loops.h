#pragma once
// Plain loops doing what each operation does, compiled at -O3 without any hand-written vector code:
// the yardstick that the library's builds are measured against.

#include <cstdint>

namespace plain {

void zero(float* dst, int len);
void copy(const float* src, float* dst, int len);
void move(const float* src, float* dst, int len);
void s16ToF32(const int16_t* src, float* dst, int len, float factor);
void f32ToS16(const float* src, int16_t* dst, int len, float factor);
void addConst(const float* src, float value, float* dst, int len);
void addConstInPlace(float value, float* srcdst, int len);
void mulInPlace(const float* src, float* srcdst, int len);
void mulConst(const float* src, float value, float* dst, int len);
void sqr(const float* src, float* dst, int len);
void sqrtInPlace(float* srcdst, int len);
void maxInPlace(const float* src, float* srcdst, int len);
void divConstBy(float value, float* srcdst, int len);
void clip(float* srcdst, int len, float level);
void mulConstInPlace(float value, float* srcdst, int len);
void minMax(const float* src, int len, float* lo, float* hi);
void add(const float* a, const float* b, float* dst, int len);
void sub(const float* a, const float* b, float* dst, int len);
float normL2(const float* src, int len);
void addProductConst(const float* src, float value, float* srcdst, int len);
void mulComplex(const float* a, const float* b, float* dst, int len);
void allocFree(int len);

}  // namespace plain
