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

// 2 x 5 prime-factor split: 5-point transforms E of x[0], x[2], .. x[8] and O of x[5], x[7], x[9],
// x[1], x[3]; y[k] = E[k mod 5] + (-1)^k O[k mod 5]. The SSE builds scale E and O; the generic build
// scales x0, x5 and the pairs, and its scaled variants add x5 last.
template <bool Inv, class Real>
void length10(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    Cx<Real> e[5], o[5], E[5], O[5];
    for (size_t j = 0; j < 5; ++j) {
        e[j] = load<Real>(src, 2 * j);
        o[j] = load<Real>(src, (5 + 2 * j) % 10);
    }
    PairArrangement<Real> even = codeletArrangement(scaled, scale), odd = even;
    odd.x0Last = !generic || scaled;
    pairForm<5, Inv>(e, E, even);
    pairForm<5, Inv>(o, O, odd);
    for (size_t k = 0; k < 5; ++k) {
        if (!generic && scaled) E[k] = scale * E[k], O[k] = scale * O[k];
        store(dst, (k % 2) ? k + 5 : k, E[k] + O[k]);
        store(dst, (k % 2) ? k : k + 5, E[k] - O[k]);
    }
}

// 2 x 7 prime-factor split: 7-point transforms U of x[0], x[2], .. x[12] and V of x[7], x[9], x[11],
// x[13], x[1], x[3], x[5], each as the length-7 codelet computes it; y[k] = U[k mod 7] + (-1)^k V[k mod 7].
template <bool Inv, class Real>
void length14(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    Cx<Real> u[7], v[7], U[7], V[7];
    for (size_t m = 0; m < 7; ++m) {
        u[m] = load<Real>(src, 2 * m);
        v[m] = load<Real>(src, (2 * m + 7) % 14);
    }
    const PairArrangement<Real> o = codeletArrangement(scaled, scale);
    pairForm<7, Inv>(u, U, o);
    pairForm<7, Inv>(v, V, o);
    for (size_t m = 0; m < 7; ++m) {
        if (!generic && scaled) U[m] = scale * U[m], V[m] = scale * V[m];
        store(dst, (m % 2) ? m + 7 : m, U[m] + V[m]);
        store(dst, (m % 2) ? m : m + 7, U[m] - V[m]);
    }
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
