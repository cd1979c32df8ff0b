#pragma once
// Set-up of the DFT spec's tables: the basic twiddle table, its strided copies (roots of a radix, the
// direct DFT's table), the factorisation of a length into plan radices, and the mixed-radix plan with its
// stage twiddles, roots and index table; and the release of everything a spec owns.
//
// Tables hold exp(-2 pi i k/N) as (cos, -sin); the exponent +1 kernels use the conjugate. The plan comes
// in two forms: the generic build keeps the factorisation's order and interleaved twiddles; the SSE
// builds move a radix 4 (or 2) to the first stage and lay the twiddles of each stage out for the vector
// step that reads them. A spec must be run by the kernels of the form that built it.
//
// Stage twiddle layouts, t(j, k) = w^(k j stride) for block j and leg k of a stage of radix h and
// sub-length L:
//   generic, h <= 5: block j at complex offset j (h - 1): t(j, k), k = 1 .. h - 1;
//   generic, h > 5:  block j at j h: t(j, k), k = 0 .. h - 1;
//   SSE, h <= 11:  L % 4 = 0: quad q at 4q (h - 1): per k = 1 .. h - 1 four real parts, four imaginary
//                  parts of t(4q .. 4q + 3, k); L % 4 = 2: pair p at 2p (h - 1): per k, t(2p, k) and
//                  t(2p + 1, k); L odd: block 0 left unwritten, pair p at (h - 1)(2p + 1): per k,
//                  t(2p + 1, k) and t(2p + 2, k);
//   SSE, h > 11:   L % 4 = 0: quad q at 4q h: per k = 0 .. h - 1 as above; otherwise as generic h > 5.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dft/dft_spec.h"
#include "dsp/dispatch.h"

// -8 null dst; -6 bytes <= 0; else zeroes the bytes.
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspZeroBytes, (void* dst, int bytes));

// A new table of the n values exp(-2 pi i k/n); about an eighth is computed, the rest copied with sign
// changes. Null when memory is short; the caller owns it.
DSP_DECLARE_SHARED_BUILDS(DspComplex32*, dspDftMakeTwiddles, (int n));

// A new table of count values, entry k = table[k (tableLen / count)]. The SSE builds follow the values
// with 2 count int32 float offsets, entry p = 2 (p mod count), so a stepped index needs no wrap test.
// Null when memory is short.
DSP_DECLARE_BUILDS(DspComplex32*, dspDftStridedTwiddles, (int count, const DspComplex32* table, int tableLen));

// Writes the plan radices of n (not a power of two, 16 < n < 2^27) into the spec's records: a 2 when n
// holds an odd power of two, the 4s, the odd primes in ascending order. Returns the number of records, or
// 0 when n has no plan (it is prime, or has a prime factor above 150).
int dspDftFactorise(DspDftSpec* spec, int n);

// Given the radices of records 0 .. lastStage + 1 and lastStage, fills the plan, indexTable and
// workBytes from table, a basic twiddle table whose length tableLen is a multiple of n. -9 at the first
// allocation that fails; whatever was made is already in the spec.
DSP_DECLARE_BUILDS(DspStatus, dspDftMixedRadixInit, (DspDftSpec* spec, int n, const DspComplex32* table, int tableLen));

// Releases every table the spec owns (a roots table shared by neighbouring records once), clears the tag
// and releases the block.
void dspDftReleaseSpec(DspDftSpec* spec);
