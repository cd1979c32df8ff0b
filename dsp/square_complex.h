#pragma once
// Element-wise squares of complex float, double and complex double vectors. Kernels only: no dispatch
// entry, no checks; len >= 1 (complex elements for the complex kinds); dst may be src; any alignment.
//
// Complex squares: real = re re - im im, imaginary = re im + re im (an exact doubling of the rounded
// product), every operation rounded to the element type. Level 2's complex double square instead forms
// (re - im)(re + im) and re im + re im in the x87 unit, at the precision and exponent range of the
// thread's x87 setting, rounding to double only when it stores: its real parts can differ in the last
// bits, and it stays finite where re re and im im overflow but their difference does not.

#include "dsp/complex32.h"
#include "dsp/complex64.h"
#include "dsp/dispatch.h"

DSP_DECLARE_SSE_BUILDS(void, dspSqrC32, (const DspComplex32* src, DspComplex32* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspSqrF64, (const double* src, double* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspSqrC64, (const DspComplex64* src, DspComplex64* dst, int len));
