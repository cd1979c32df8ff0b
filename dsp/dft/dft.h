#pragma once
// The complex DFT of any length: a spec made once for a length n and a scale flag, and transforms in both
// directions that only read it.
//
//   dspDftForward: y[k] = s sum_j x[j] exp(+2 pi i jk/n), s = spec scale when its scaleForward is set;
//   dspDftInverse: y[k] = s sum_j x[j] exp(-2 pi i jk/n), s = spec scale when its scaleInverse is set.
//
// Scale flags: 8 none; 4 both directions by 1/sqrt(n); 1 the inverse by 1/n; 2 the forward by 1/n.
// Complex vectors are interleaved floats, any alignment; src and dst are the same vector (in place) or
// do not overlap. Pass a work buffer of dspDftGetBufferSize bytes (any alignment), or null and the
// transform allocates one for the call when it needs one. A spec must be used at the processor level
// that made it; one spec may serve several threads at once, each with its own buffer.
//
// Every length from 1 runs: powers of two through the FFT, lengths of small factors through mixed-radix
// stages, primes to 149 directly and the rest by chirp-z. Only lengths of 2^26 and above that are not
// powers of two, whose chirp-z transform would outgrow the FFT's largest order, are refused (dspErrLength).

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dft/dft_spec.h"
#include "dsp/dispatch.h"

// -8 null spec_out; -6 n < 1 (nothing allocated); -9 no memory; -16 flag other than 1, 2, 4, 8; for a
// power of two the inner FFT's status (-15 above 2^27); -6 a length without a method. spec_out is
// written only on success. The hint is stored and passed to the inner FFT spec.
DspStatus dspDftCreate(DspDftSpec** spec_out, int n, int flag, int hint);
// -8 null; -17 not a valid DFT spec (nothing released). Releases the spec and all its tables.
DspStatus dspDftFree(DspDftSpec* spec);
// -8 null size_out or spec (size_out tested first); -17 not a valid DFT spec. Writes the buffer size a
// transform needs, alignment slack included; 0 when it needs none.
DspStatus dspDftGetBufferSize(const DspDftSpec* spec, int* size_out);
// -8 null spec; -17 not a valid DFT spec; -8 null src, then null dst; -9 a buffer to allocate and no
// memory (dst untouched); for a power of two, the inner FFT's status.
DspStatus dspDftForward(const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer);
DspStatus dspDftInverse(const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer);

DSP_DECLARE_BUILDS(DspStatus, dspDftCreate, (DspDftSpec** spec_out, int n, int flag, int hint));
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspDftFree, (DspDftSpec* spec));
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspDftGetBufferSize, (const DspDftSpec* spec, int* size_out));
DSP_DECLARE_BUILDS(DspStatus, dspDftForward, (const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspDftInverse, (const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer));
