#pragma once
// The power-of-two complex FFT: a spec made once for n = 2^order (0 to 27) and a scale flag, and
// transforms in both directions, out of place and in place, that only read it.
//
//   dspFftForward: y[k] = s sum_j x[j] exp(+2 pi i jk/n), s = spec scale when its scaleForward is set;
//   dspFftInverse: y[k] = s sum_j x[j] exp(-2 pi i jk/n), s = spec scale when its scaleInverse is set.
//
// Scale flags: 8 none; 4 both directions by 1/sqrt(n); 1 the inverse by 1/n; 2 the forward by 1/n.
// Complex vectors are interleaved floats, any alignment; src and dst are the same vector or do not
// overlap. A work buffer of dspFftGetBufferSize bytes (any alignment, used from its first 32-byte
// boundary) may be passed; with null the transform allocates one for the call when it needs one. A spec
// must be used at the processor level that made it; one spec may serve several threads at once, each
// with its own buffer.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dispatch.h"
#include "dsp/fft/fft_spec.h"

// -8 null spec_out; -15 order outside 0 .. 30; -16 flag other than 1, 2, 4, 8; -15 orders 28 to 30;
// -9 no memory. spec_out is written only on success. The hint is stored and never read.
DspStatus dspFftCreate(DspFftSpec** spec_out, int order, int flag, int hint);
// -8 null; -17 not a valid FFT spec. Clears the tag and releases the block.
DspStatus dspFftFree(DspFftSpec* spec);
// -8 null size_out or spec; -17 not a valid FFT spec. Writes workBytes + 32, or 0 when no buffer is needed.
DspStatus dspFftGetBufferSize(const DspFftSpec* spec, int* size_out);
// -8 null spec; -17 not a valid FFT spec; -8 null src or dst; -9 a buffer to allocate and no memory (dst
// untouched).
DspStatus dspFftForward(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer);
DspStatus dspFftInverse(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer);
DspStatus dspFftForwardInPlace(DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer);
DspStatus dspFftInverseInPlace(DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer);

DSP_DECLARE_BUILDS(DspStatus, dspFftCreate, (DspFftSpec** spec_out, int order, int flag, int hint));
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspFftFree, (DspFftSpec* spec));
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspFftGetBufferSize, (const DspFftSpec* spec, int* size_out));
DSP_DECLARE_BUILDS(DspStatus, dspFftForward, (const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspFftInverse, (const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspFftForwardInPlace, (DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspFftInverseInPlace, (DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer));

// Set-up in two calls, which dspFftCreate makes. Sizes: -15 order outside 0 .. 30, -8 a null out
// pointer, -16 a bad flag, -15 orders 28 to 30; the spec block, the set-up block (0 for orders up to 10)
// and the work buffer (with its 32 bytes of alignment slack; 0 for none). Init: -8 null spec_out, -15
// bad order, -8 null spec block, -16 bad flag (tag left 0), -8 null set-up block above order 10; lays the
// spec out at the block's first 32-byte boundary, allocatedByCreate 0.
DSP_DECLARE_BUILDS(DspStatus, dspFftGetSizes, (int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes));
DSP_DECLARE_BUILDS(DspStatus, dspFftInit,
                   (DspFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock));
