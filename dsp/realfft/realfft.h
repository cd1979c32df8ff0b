#pragma once
// The real FFT of N = 2^order points (order 0 to 27): a spec made once for an order and a scale flag, and
// transforms that only read it.
//
//   forward: X(k) = s sum_n x(n) exp(-2 pi i kn/N), k = 0 .. N/2, s = spec scale when scaleForward is set;
//   inverse: x(n) = s sum_k X(k) exp(+2 pi i kn/N) over all N bins, X(N - k) = conj X(k) and the
//            imaginary parts of X0 and X(N/2) taken as 0, s = spec scale when scaleInverse is set.
//
// Scale flags: 1 the forward by 1/N; 2 the inverse by 1/N (forward then inverse is the identity); 4
// both by 1/sqrt(N); 8 neither.
//
// Spectrum layouts, N floats each (N = 1: [X0]; N = 2: [X0, X1] in both):
//   packed:  [X0, X(N/2), Re X1, Im X1, ..., Re X(N/2 - 1), Im X(N/2 - 1)]
//   ordered: [X0, Re X1, Im X1, ..., Re X(N/2 - 1), Im X(N/2 - 1), X(N/2)]
//
// No dispatch entries: a caller calls the builds of its own level (dspRealFftFwd_Sse2, ...), and a spec
// serves only the transforms of the level that created it. The transforms take float arrays at any
// float address (no 16-byte alignment needed); src may equal dst, else they do not overlap; an inverse
// never writes src. A work buffer of dspRealFftGetBufferSize bytes (any alignment,
// used from its first 32-byte boundary) may be passed; with null a transform that needs one allocates
// it for the call. One spec may serve several threads at once, each with its own buffer.

#include <cstdint>

#include "dsp/dispatch.h"
#include "dsp/realfft/realfft_spec.h"

// -8 null spec_out; -15 order outside 0 .. 30; -16 flag other than 1, 2, 4, 8; -15 orders 28 to 30; -9
// no memory. spec_out is written only on success, and nothing is kept on failure. The hint is stored
// and never read.
DSP_DECLARE_BUILDS(DspStatus, dspRealFftCreate, (DspRealFftSpec** spec_out, int order, int flag, int hint));
// -8 null; -17 not a valid real FFT spec. Clears the tag, and releases the block when the create made it.
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspRealFftFree, (DspRealFftSpec* spec));
// -8 null spec or size_out; -17 not a valid real FFT spec. Writes workBytes + 32, or 0 when no buffer is
// needed.
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspRealFftGetBufferSize, (const DspRealFftSpec* spec, int* size_out));

// -8 null spec; -17 not a valid real FFT spec; -8 null src; -8 null dst; -9 a buffer to allocate and no
// memory. Nothing is written on an error.
DSP_DECLARE_BUILDS(DspStatus, dspRealFftFwd, (const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspRealFftInv, (const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspRealFftFwdOrdered, (const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer));
DSP_DECLARE_BUILDS(DspStatus, dspRealFftInvOrdered, (const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer));

// The product of two packed spectra of len floats into srcdst: place 0 (and place 1 when len is even)
// as real numbers, the pairs after them as complex numbers, (a, b)(c, d) = (ac - bd, ad + bc) with no
// conjugation. With len = N this is the spectrum of the circular convolution. Any byte address. -8
// null, -6 len <= 0.
DSP_DECLARE_BUILDS(DspStatus, dspRealFftMulSpectrum, (const float* taps, float* srcdst, int len));

// Set-up in two calls, which dspRealFftCreate makes. Sizes: -15 order outside 0 .. 30, -8 a null out
// pointer, -16 a bad flag, -15 orders 28 to 30; the spec block, the set-up block (0 up to order 10) and
// the work buffer (with its 32 bytes of alignment room; 0 for none). Init: -8 null spec_out, -15 bad
// order, -8 null spec block, -16 bad flag (tag left 0), -8 null set-up block above order 10; lays the
// spec out at the block's first 32-byte boundary, ownsBlock 0.
DSP_DECLARE_BUILDS(DspStatus, dspRealFftSize, (int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes));
DSP_DECLARE_BUILDS(DspStatus, dspRealFftInit,
                   (DspRealFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock));

// The recombination tables of an order (5 and up) from a quarter-wave sine table of sineOrder >= order,
// both from the same floats S(j) = sin(2 pi j/N) and C(j) = cos(2 pi j/N) (read as sine[g (N/4 - j)]):
// forward (A, B) = (C/2, 1/2 - S/2), inverse (C, -S). The generic build lays out N/4 pairs in bin order
// j = 0 .. N/4 - 1; the SSE builds blocks of four bins j = 4b + 1 .. 4b + 4, eight floats each: the
// first values of bins 4b + 2, 4b + 1, 4b + 4, 4b + 3, then their second values. Each returns the end
// of its table rounded up to 32 bytes.
DSP_DECLARE_BUILDS(uint8_t*, dspRealFftBuildRecombFwd, (int order, const float* sine, int sineOrder, float* dst));
DSP_DECLARE_BUILDS(uint8_t*, dspRealFftBuildRecombInv, (int order, const float* sine, int sineOrder, float* dst));
