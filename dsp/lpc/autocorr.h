#pragma once
// Autocorrelation of a float signal, r[L] = x[0] x[L] + ... + x[len-1-L] x[len-1] for L < min(len, lags),
// zeros for the lags from len on; and the direct-sum kernels of other element types.
//
// No dispatch entry: the linear prediction calls the build of its own level. Short lag ranges are summed
// directly; from a threshold on (m = min(len, lags) >= 856 in the SSE builds, 600 in the generic one) the
// signal goes through the real FFT: forward transform of the signal zero-padded to N = 2^k >= 2 len,
// power spectrum, inverse transform scaled by 1/N.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/complex64.h"
#include "dsp/dispatch.h"

// m from which each level (generic first) takes the FFT path.
inline constexpr int dspAutocorrelationFftFrom[dspLevelCount] = {600, 856, 856, 856, 856, 856};

// -8 null src or dst; -6 len <= 0 or lags <= 0; on the FFT path -15 for a signal longer than the real
// FFT's largest order serves (2^26 samples), refused before anything is allocated or copied, -9 no
// memory, or the status of a failing transform. dst (which must not overlap src) is written only on
// success.
DSP_DECLARE_BUILDS(DspStatus, dspAutocorrelation, (const float* src, int len, float* dst, int lags));

// srcdst := src times conj(srcdst), bin by bin, over n floats of the ordered packed layout [X0, Re X1,
// Im X1, ..., X(N/2)]: place 0 (and place n-1 when n is even) real, the pairs between complex. The same
// spectrum twice gives its power spectrum with every imaginary place exactly 0. -8 null (src first), -6
// n <= 0. The SSE builds round every product and sum to single precision, the generic build each output
// once from double precision.
DSP_DECLARE_BUILDS(DspStatus, dspRealFftMulConjOrdered, (const float* src, float* srcdst, int n));

// Direct sums into dst[0 .. m-1] (1 <= m <= len, no checks, dst cleared first and not overlapping src).
// Complex kinds: r[L] = sum of x[j+L] conj(x[j]). A short signal or few lags (len < 7 or m < 6 for
// floats; len < 3 or m < 3 complex; len < 7 or m < 4 for doubles) take one double-precision sum per lag,
// rounded once; otherwise the signal is cut into blocks of multiplier samples (four for the real kinds,
// the last one 3 to 6 long; two for the complex kinds) and each block's products are added to every lag's
// running value in the output's precision. The 16-bit kind sums each pair of products exactly as a
// 32-bit integer (the one pair that reaches 2^31, -32768 times -32768 twice, too), converts it to float
// and adds the block's pair sums to the running float value; its short form sums exact integers.
DSP_DECLARE_SSE_BUILDS(void, dspAutocorrelationDirectF32, (const float* src, int len, float* dst, int m));
DSP_DECLARE_SSE_BUILDS(void, dspAutocorrelationDirectC32, (const DspComplex32* src, int len, DspComplex32* dst, int m));
DSP_DECLARE_SSE_BUILDS(void, dspAutocorrelationDirectC64, (const DspComplex64* src, int len, DspComplex64* dst, int m));
void dspAutocorrelationDirectF64_Sse2(const double* src, int len, double* dst, int m);
void dspAutocorrelationDirectS16ToF32_Sse2(const int16_t* src, int len, float* dst, int m);
