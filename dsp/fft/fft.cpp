/*
 * Defines the public FFT operations declared in fft.h, one DSP_ENTRY line each, giving the return
 * type, the name, the parameter list and the same parameters as a bare argument list.
 */
#include "dsp/fft/fft.h"

// The spec is const in the size query and all four transforms, so only create and free change it.
DSP_ENTRY(DspStatus, dspFftCreate, (DspFftSpec** spec_out, int order, int flag, int hint), (spec_out, order, flag, hint))
DSP_ENTRY(DspStatus, dspFftFree, (DspFftSpec* spec), (spec))
DSP_ENTRY(DspStatus, dspFftGetBufferSize, (const DspFftSpec* spec, int* size_out), (spec, size_out))
DSP_ENTRY(DspStatus, dspFftForward, (const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer),
          (src, dst, spec, buffer))
DSP_ENTRY(DspStatus, dspFftInverse, (const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer),
          (src, dst, spec, buffer))
DSP_ENTRY(DspStatus, dspFftForwardInPlace, (DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer), (srcdst, spec, buffer))
DSP_ENTRY(DspStatus, dspFftInverseInPlace, (DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer), (srcdst, spec, buffer))
