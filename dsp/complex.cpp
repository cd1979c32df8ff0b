/*
 * Defines the two complex entries declared in complex.h through DSP_ENTRY, each with the argument
 * list it passes on.
 */
#include "dsp/complex.h"

DSP_ENTRY(DspStatus, dspMulC32, (const DspComplex32* src1, const DspComplex32* src2, DspComplex32* dst, int len),
          (src1, src2, dst, len))
DSP_ENTRY(DspStatus, dspAddC32InPlace, (const DspComplex32* src, DspComplex32* srcdst, int len), (src, srcdst, len))
