#pragma once
// Threshold kernels of the SSE builds, siblings of dspClipMagnitudeF32Kernel: clamps of real elements
// against a level, replacement by a value beyond a level, and magnitude thresholds that keep the sign.
// No operation calls them; they check nothing (pointers valid and aligned to their element, len >= 1)
// and return nothing. Out-of-place kernels accept dst equal to src. int16 levels and values arrive in
// int arguments of which the low 16 bits count.

#include <cstdint>

#include "dsp/dispatch.h"

// Clamps. Float: op 1 gives min(x, level), any other op max(x, level). Double and int16: op 0 gives
// max(x, level), any other op min(x, level). A NaN element, and an element equal to the level, becomes
// the level.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdF32InPlaceKernel, (float level, float* srcdst, int len, int op));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdF32Kernel, (float level, const float* src, float* dst, int len, int op));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdF64InPlaceKernel, (double level, double* srcdst, int len, int op));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdF64Kernel, (double level, const double* src, double* dst, int len, int op));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdS16Kernel, (int level, const int16_t* src, int16_t* dst, int len, int op));
// int32: Lt raises x < level to level, Gt lowers x > level to level.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtS32InPlaceKernel, (int32_t* srcdst, int len, int32_t level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtS32Kernel, (const int32_t* src, int32_t* dst, int len, int32_t level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtS32InPlaceKernel, (int32_t* srcdst, int len, int32_t level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtS32Kernel, (const int32_t* src, int32_t* dst, int len, int32_t level));

// With a value. Lt: x stays when level <= x, else it becomes value (so a NaN does); Gt: x becomes value
// when x > level (a NaN stays). int16 compares signed; an element equal to the level stays.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValF32Kernel, (const float* src, float* dst, int len, float level, float value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValF32Kernel, (const float* src, float* dst, int len, float level, float value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValF64InPlaceKernel, (double* srcdst, int len, double level, double value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValF64Kernel, (const double* src, double* dst, int len, double level, double value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValF64InPlaceKernel, (double* srcdst, int len, double level, double value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValF64Kernel, (const double* src, double* dst, int len, double level, double value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValS16Kernel, (const int16_t* src, int16_t* dst, int len, int level, int value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValS16Kernel, (const int16_t* src, int16_t* dst, int len, int level, int value));

// Both sides: x < levelLt becomes valueLt, x > levelGt becomes valueGt (strict), a NaN becomes valueLt;
// levelLt <= levelGt.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValF32InPlaceKernel,
                       (float* srcdst, int len, float levelLt, float valueLt, float levelGt, float valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValF32Kernel,
                       (const float* src, float* dst, int len, float levelLt, float valueLt, float levelGt, float valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValF64InPlaceKernel,
                       (double* srcdst, int len, double levelLt, double valueLt, double levelGt, double valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValF64Kernel,
                       (const double* src, double* dst, int len, double levelLt, double valueLt, double levelGt, double valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValS16InPlaceKernel,
                       (int16_t* srcdst, int len, int levelLt, int valueLt, int levelGt, int valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValS16Kernel,
                       (const int16_t* src, int16_t* dst, int len, int levelLt, int valueLt, int levelGt, int valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValS32InPlaceKernel,
                       (int32_t* srcdst, int len, int32_t levelLt, int32_t valueLt, int32_t levelGt, int32_t valueGt));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValGtValS32Kernel,
                       (const int32_t* src, int32_t* dst, int len, int32_t levelLt, int32_t valueLt, int32_t levelGt, int32_t valueGt));

// Magnitudes, sign kept. Gt limits x to [-level, level] (int16: -level in 16 bits, so level 32767 turns
// -32768 into -32767; double: a NaN becomes +level). Lt raises |x| to level: float and double put the
// sign of x back on max(|x|, level) (+0 gives +level, -0 -level, a NaN the level with its sign); the
// integer kernels give level for 0 and leave the lowest value as it is.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtAbsF32Kernel, (const float* src, float* dst, int len, const float* level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtAbsF64Kernel, (const double* src, double* dst, int len, const double* level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtAbsF64Kernel, (const double* src, double* dst, int len, const double* level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtAbsS16Kernel, (const int16_t* src, int16_t* dst, int len, int level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtAbsS16Kernel, (const int16_t* src, int16_t* dst, int len, int level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtAbsS32Kernel, (const int32_t* src, int32_t* dst, int len, int32_t level));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtAbsS32Kernel, (const int32_t* src, int32_t* dst, int len, int32_t level));
