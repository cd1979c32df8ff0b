#pragma once
// Complex threshold kernels of the SSE builds: the squared magnitude of each element compared with the
// squared level (strictly; an element on the level stays), a selected element scaled to the level with
// its phase kept, or replaced by a value. No operation calls them; they check nothing (pointers valid
// and aligned to their part, len >= 1, level >= 0) and return nothing. dst may equal src.
// CS16 elements are (re, im) int16 pairs; the CS16 level arrives in an int of which the low 16 bits count
// and the CS16 value as one word, re in the low half and im in the high half.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/complex64.h"
#include "dsp/dispatch.h"


// The C32 kernels exist at levels 2 to 5 only.
//
// Magnitude kernels. CS16 and C64: op 0 raises magnitudes below the level, any other op lowers those
// above it; C32: op 1 lowers, any other op raises. A raised zero becomes (level, 0). CS16 scales in
// double with exact squares: lowered parts are truncated toward zero (the magnitude never passes the
// level), raised parts rounded away from zero (it reaches the level), each saturated to +-32767.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdCS16Kernel, (int level, const int16_t* src, int16_t* dst, int len, int op));
DSP_DECLARE_SSE3_UP_BUILDS(void, dspThresholdC32InPlaceKernel, (float level, DspComplex32* srcdst, int len, int op));
DSP_DECLARE_SSE3_UP_BUILDS(void, dspThresholdC32Kernel, (float level, const DspComplex32* src, DspComplex32* dst, int len, int op));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdC64Kernel, (double level, const DspComplex64* src, DspComplex64* dst, int len, int op));

// With a value: Lt replaces elements whose magnitude is below the level, Gt those above it.
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValCS16Kernel, (const int16_t* src, int16_t* dst, int len, int level, uint32_t value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValCS16Kernel, (const int16_t* src, int16_t* dst, int len, int level, uint32_t value));
DSP_DECLARE_SSE3_UP_BUILDS(void, dspThresholdLtValC32Kernel, (const DspComplex32* src, DspComplex32* dst, int len, float level, DspComplex32 value));
DSP_DECLARE_SSE3_UP_BUILDS(void, dspThresholdGtValC32Kernel, (const DspComplex32* src, DspComplex32* dst, int len, float level, DspComplex32 value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValC64InPlaceKernel, (DspComplex64* srcdst, int len, double level, DspComplex64 value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdLtValC64Kernel, (const DspComplex64* src, DspComplex64* dst, int len, double level, DspComplex64 value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValC64InPlaceKernel, (DspComplex64* srcdst, int len, double level, DspComplex64 value));
DSP_DECLARE_SSE_BUILDS(void, dspThresholdGtValC64Kernel, (const DspComplex64* src, DspComplex64* dst, int len, double level, DspComplex64 value));
