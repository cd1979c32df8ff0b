/*
 * Defines the five public DFT entries through DSP_ENTRY, each given its return type, name,
 * parameter list and the argument list it passes on.
 */
#include "dsp/dft/dft.h"

// dspDftFree and dspDftGetBufferSize are declared with shared builds; the other three have one
// build per level.
DSP_ENTRY(DspStatus, dspDftCreate, (DspDftSpec** spec_out, int n, int flag, int hint), (spec_out, n, flag, hint))
DSP_ENTRY(DspStatus, dspDftFree, (DspDftSpec* spec), (spec))
DSP_ENTRY(DspStatus, dspDftGetBufferSize, (const DspDftSpec* spec, int* size_out), (spec, size_out))
DSP_ENTRY(DspStatus, dspDftForward, (const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer),
          (src, dst, spec, buffer))
DSP_ENTRY(DspStatus, dspDftInverse, (const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer),
          (src, dst, spec, buffer))
