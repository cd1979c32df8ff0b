#pragma once
// The chirp-z DFT, for the lengths above 150 without a plan (a prime factor above 150) up to 2^26 - 1:
// with the chirp c[k] = exp(-pi i k^2/n), sum_k x[k] exp(-2 pi i jk/n) = c[j] sum_k (c[k] x[k]) conj(c[j-k]),
// a circular convolution done with power-of-two FFTs of length m >= 2n - 1. The set-up prepares the
// chirp, the transformed kernel and the FFT spec once; the transform runs two FFTs and three products.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dft/dft_spec.h"
#include "dsp/dispatch.h"

// Fills chirpLength (m), chirp (n values), chirpKernel (the m-point kernel b, b[k] = b[m - k] = conj(c[k])
// for k < n and 0 between, transformed by the exponent -1 FFT and divided by m), chirpFftSpec (order
// log2 m, unscaled) and workBytes (the FFT's buffer size + 8m + 32). The chirp is read from a twiddle
// table of length 2n: the one given, or with tableLen = n one made and released here. -9 when memory is
// short, or the status of a failed FFT step; whatever was made is already in the spec.
DSP_DECLARE_BUILDS(DspStatus, dspDftChirpZInit, (DspDftSpec* spec, int n, const DspComplex32* table, int tableLen));

// dst[k] = conj(src[k]) for k < len.
DSP_DECLARE_BUILDS(void, dspConjC32, (const DspComplex32* src, DspComplex32* dst, int len));

// y[j] = sum_k x[k] exp(-d 2 pi i jk/n) for the direction d (-1 or +1), unscaled. buffer holds
// workBytes - 32 bytes from a 32-byte boundary: the m-point sequence, then the FFTs' work area. src may
// equal dst. The first failing FFT's status is returned with dst untouched.
DSP_DECLARE_BUILDS(DspStatus, dspDftChirpZ,
                   (const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, int n, int direction, uint8_t* buffer));
