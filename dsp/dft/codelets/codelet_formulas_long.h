#pragma once
// The arithmetic of the codelets of lengths 7, 9, 10, 11, 13, 14 and 15, for both kinds of build as in
// dsp/dft/codelets/codelet_formulas.h (Real = float: the SSE builds; Real = double: the generic build).
// The primes run the symmetric-pair form; 9 splits 3 x 3 with four twiddle products; 10, 14 and 15 are
// prime-factor splits without twiddles. Included only by the codelet build files: internal linkage.

#include "dsp/dft/codelets/codelet_formulas.h"

namespace {
namespace codelet {

template <bool Inv, class Real>
void length7(const float* src, float* dst, bool scaled, Real scale)
{
    primeLength<7, Inv>(src, dst, scaled, scale, codeletArrangement(scaled, scale));
}

template <bool Inv, class Real>
void length11(const float* src, float* dst, bool scaled, Real scale)
{
    primeLength<11, Inv>(src, dst, scaled, scale, codeletArrangement(scaled, scale));
}

// The generic build rounds the pair sums and differences and the finished chains.
template <bool Inv, class Real>
void length13(const float* src, float* dst, bool scaled, Real scale)
{
    PairArrangement<Real> o = codeletArrangement(scaled, scale);
    o.spillPairs = o.spillDifferences = o.spillChains = isGeneric(Real{});
    primeLength<13, Inv>(src, dst, scaled, scale, o);
}

// 3 x 3: 3-point transforms of the columns x[r], x[r + 3], x[r + 6]; the column values Z[r][k] times
// w^(rk), w = exp(+2 pi i/9) (its conjugate for the inverse); 3-point transforms across the columns,
// whose output k2 of row k is y[k + 3 k2]. The generic build scales the first round's inputs.
template <bool Inv, class Real>
void length9(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    constexpr Real c1 = 0.766044438f, s1 = 0.642787635f, c2 = 0.173648179f, s2 = 0.98480773f;
    constexpr Real c4 = -0.939692616f, s4 = 0.342020154f;
    Cx<Real> Z[3][3];
    for (size_t r = 0; r < 3; ++r)
        t3<Inv>(load<Real>(src, r), load<Real>(src, r + 3), load<Real>(src, r + 6), Z[r], generic && scaled, scale);
    // z (c + i s) forward, z (c - i s) inverse: both products first, then one sum or difference.
    auto turn = [](Cx<Real> z, Real c, Real s) {
        return Inv ? Cx<Real>{z.re * c + z.im * s, z.im * c - z.re * s} : Cx<Real>{z.re * c - z.im * s, z.im * c + z.re * s};
    };
    Z[1][1] = turn(Z[1][1], c1, s1);
    Z[2][1] = turn(Z[2][1], c2, s2);
    Z[1][2] = turn(Z[1][2], c2, s2);
    Z[2][2] = turn(Z[2][2], c4, s4);
    for (size_t k = 0; k < 3; ++k) {
        Cx<Real> y[3];
        t3<Inv>(Z[0][k], Z[1][k], Z[2][k], y, false, scale);
        for (size_t k2 = 0; k2 < 3; ++k2) store(dst, k + 3 * k2, y[k2], !generic && scaled, scale);
    }
}

// 2 x P prime-factor split, P odd: P-point transforms E of x[0], x[2], .. x[2P - 2] and O of x[P],
// x[P + 2], .. (indices mod 2P), each in the arrangement given; y[k] = E[k mod P] + (-1)^k O[k mod P].
// The SSE builds scale E and O.
template <int P, bool Inv, class Real>
void twoByOdd(const float* src, float* dst, bool scaled, Real scale, PairArrangement<Real> even, PairArrangement<Real> odd)
{
    Cx<Real> e[P], o[P], E[P], O[P];
    for (size_t m = 0; m < P; ++m) {
        e[m] = load<Real>(src, 2 * m);
        o[m] = load<Real>(src, (P + 2 * m) % (2 * P));
    }
    pairForm<P, Inv>(e, E, even);
    pairForm<P, Inv>(o, O, odd);
    for (size_t m = 0; m < P; ++m) {
        if (!isGeneric(Real{}) && scaled) E[m] = scale * E[m], O[m] = scale * O[m];
        store(dst, (m % 2) ? m + P : m, E[m] + O[m]);
        store(dst, (m % 2) ? m : m + P, E[m] - O[m]);
    }
}

// 2 x 5: the generic build scales x0, x5 and the pairs, and its scaled variants add x5 last.
template <bool Inv, class Real>
void length10(const float* src, float* dst, bool scaled, Real scale)
{
    PairArrangement<Real> even = codeletArrangement(scaled, scale), odd = even;
    odd.x0Last = !isGeneric(Real{}) || scaled;
    twoByOdd<5, Inv>(src, dst, scaled, scale, even, odd);
}

// 2 x 7: both halves as the length-7 codelet computes them.
template <bool Inv, class Real>
void length14(const float* src, float* dst, bool scaled, Real scale)
{
    const PairArrangement<Real> o = codeletArrangement(scaled, scale);
    twoByOdd<7, Inv>(src, dst, scaled, scale, o, o);
}

// 3 x 5 prime-factor split: 5-point transforms of the groups x[(5a + 3b) mod 15], then 3-point
// transforms across the groups; output k1 of column k2 is y[(10 k1 + 6 k2) mod 15].
template <bool Inv, class Real>
void length15(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    const PairArrangement<Real> o = codeletArrangement(scaled, scale);
    Cx<Real> Z[3][5];
    for (size_t a = 0; a < 3; ++a) {
        Cx<Real> g[5];
        for (size_t b = 0; b < 5; ++b) g[b] = load<Real>(src, (5 * a + 3 * b) % 15);
        pairForm<5, Inv>(g, Z[a], o);
        if constexpr (generic)
            for (Cx<Real>& v : Z[a]) v = spill(v);
    }
    for (size_t k2 = 0; k2 < 5; ++k2) {
        Cx<Real> R[3];
        t3<Inv>(Z[0][k2], Z[1][k2], Z[2][k2], R, false, scale);
        for (size_t k1 = 0; k1 < 3; ++k1) store(dst, (10 * k1 + 6 * k2) % 15, R[k1], !generic && scaled, scale);
    }
}

}  // namespace codelet
}  // namespace
