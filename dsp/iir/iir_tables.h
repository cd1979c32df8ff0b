#pragma once
// The tables the IIR kernels read, built from a filter's normalised coefficients (a0 = 1).
//
// One function serves every build: plain single-precision arithmetic where the result is fixed by the
// order of its steps (the recursion table), double precision rounded once elsewhere. "Group" means four
// floats on a 16-byte boundary; every table pointer is 16-byte aligned.

#include "dsp/complex32.h"

// Recursion table of an order-N direct form from a1..aN, with c_i = -a(i+1) (i < N; the tap times the
// negated reciprocal of a0, which is exactly the negated normalised tap): N+3 groups. Group i < N holds the
// weight of y[n-1-i] in y[n], y[n+1], y[n+2], y[n+3]; then (D, h1, h2, h3), (0, D, h1, h2), (0, 0, D, h1),
// the weights of v[n], v[n+1], v[n+2]. D is 0 for the Avx, Sse41 and Ssse3 kernels, 1 for the Sse3 and
// Sse2 ones. Single precision, each lane finished in the order its formula is written.
void dspIirRecursionTable(const float* a, int order, float diagonal, float* table);

// Four copies of each of count taps: count groups.
void dspIirFourWide(const float* taps, int count, float* table);

// Direct-form-I block table of one section from b0 b1 b2 a1 a2: eight groups C0..C7, lane k of C_j the
// weight of x[n-2], x[n-1], x[n], x[n+1], x[n+2], x[n+3], y[n-2], y[n-1] (j = 0..7) in y[n+k].
void dspIirDf1Table(const float* coeffs, float* table);

// The transposed-direct-form-II tables of one section in the Sse3 and Sse2 builds, from b0 b1 b2 a1 a2:
// numerator groups b0, b1, b2 (three groups); recursion groups, the order-2 recursion table with the
// given diagonal (five groups); expanded taps [b0 b1 b2 0] [-a1 -a2 0 0] (two groups).
void dspIirBiquadNumeratorGroups(const float* coeffs, float* groups);
void dspIirBiquadRecursionGroups(const float* coeffs, float diagonal, float* groups);
void dspIirBiquadExpandedTaps(const float* coeffs, float* expanded);

// Complex filters, taps b0..bN, a1..aN (2N+1 values):
//   direct expanded taps, for the one-sample step from order 4: [b0r b0r -b0i b0i], then per pair of
//     delay values j, j+1 (j = 0, 2, ...) the groups [b(j+1)r b(j+1)r b(j+2)r b(j+2)r],
//     [-b(j+1)i b(j+1)i -b(j+2)i b(j+2)i], [-a(j+1)r -a(j+1)i -a(j+2)r -a(j+2)i], [a(j+1)i -a(j+1)r a(j+2)i -a(j+2)r]
//     (the j+2 entries zero past N): 4 + 16 ceil(N/2) floats;
//   numerator taps, for the numerator block: per tap [bjr bjr bjr bjr] [-bji bji -bji bji], 8(N+1) floats;
//   recursion table, for the recursion block: N+1 blocks of sixteen floats, block m < N the multipliers
//     G0(m), G1(m) then G2(m), G3(m) of the past output y[n-1-m], block N those of the group's first
//     numerator value h0..h3; a pair (p, q) is stored [pr pi qr qi] [-pi pr -qi qr].
void dspIirComplexDirectExpandedTaps(const DspComplex32* taps, int order, float* table);
void dspIirComplexNumeratorTaps(const DspComplex32* taps, int order, float* table);
void dspIirComplexRecursionTable(const DspComplex32* taps, int order, float* table);
// Complex cascade of K sections (b0 b1 b2 a1 a2 per section), for the one-sample step from five
// sections: per section [b0r b0i -b0i b0r] [b1r b1i b2r b2i] [-b1i b1r -b2i b2r] [-a1r -a1i -a2r -a2i]
// [a1i -a1r a2i -a2r], 20 floats.
void dspIirComplexBiquadExpandedTaps(const DspComplex32* coeffs, int sections, float* table);
