#pragma once
// The arithmetic of the real FFT codelets, written once for both kinds of build: Real = float is the SSE
// builds' (every operation a scalar single-precision one, in the same order at every level), Real =
// double the generic build's (intermediates wide, outputs rounded when stored). Included only by the
// codelet build files: internal linkage.
//
// Forward, N = 2^P real samples to the packed spectrum. A radix-2 step in frequency first: u(n) = x(n) +
// x(n + N/2), d(n) = x(n) - x(n + N/2) (the scaled codelets scale these N values). The even bins are the
// N/2-point transform of u; the odd ones come from the N/4-point complex DFT A of a(n) = w^n (d(n) -
// i d(n + N/4)), w = exp(-2 pi i/N): X(4j + 1) = A(j), X(4j + 3) = conj A(N/4 - 1 - j).
//
// Inverse, the transpose. Its first step forms X0 + X(N/2), X0 - X(N/2), 2 Re X(N/4), 2 Im X(N/4) and,
// for 0 < k < N/4, Re X(k) +- Re X(N/2 - k) and Im X(k) +- Im X(N/2 - k) (the scaled codelets scale
// these). E, the N/2-point inverse of the even bins, is built from the ones of even k; the odd bins
// give b, the N/4-point exponent +1 DFT of B(l) = X(4l + 1), l < N/8, and B(l) = conj X(N - 4l - 1)
// above, whose first butterflies are exactly the first-step values of odd k. Then O(n) = 2 Re(v^n b(n))
// and O(n + N/4) = -2 Im(v^n b(n)), v = exp(2 pi i/N), and y(n) = E(n) + O(n), y(n + N/2) = E(n) - O(n).
//
// Orders 0 to 3 evaluate exactly the sums written below, in that order; orders 4 and 5 group as they
// like after their first step.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "dsp/dft/codelets/codelet_formulas.h"

namespace {
namespace rcodelet {

// Each constant is the float nearest its exact value, kept as its bits. The codelets' cos(pi/4) is
// 0x3F3504F3; the complex FFT's radix tables hold 0x3F3504F4, which is not this one.
inline constexpr uint32_t kCos4Bits = 0x3F3504F3;     // cos(pi/4)
inline constexpr uint32_t kCos8Bits = 0x3F6C835E;     // cos(pi/8)
inline constexpr uint32_t kSin8Bits = 0x3EC3EF15;     // sin(pi/8)
inline constexpr uint32_t kCos16Bits = 0x3F7B14BE;    // cos(pi/16)
inline constexpr uint32_t kSin16Bits = 0x3E47C5C2;    // sin(pi/16)
inline constexpr uint32_t kCos316Bits = 0x3F54DB31;   // cos(3 pi/16)
inline constexpr uint32_t kSin316Bits = 0x3F0E39DA;   // sin(3 pi/16)
inline constexpr uint32_t kSqrt2Bits = 0x3FB504F3;    // sqrt(2)
inline constexpr uint32_t kSignBit = 0x80000000;

template <class Real>
inline Real constant(uint32_t bits)
{
    return static_cast<Real>(std::bit_cast<float>(bits));
}

// Calls f(integral_constant<size_t, I>) for I = 0 .. N - 1 as straight-line code.
template <class F, size_t... I>
inline void unrollImpl(F& f, std::index_sequence<I...>)
{
    (f(std::integral_constant<size_t, I>{}), ...);
}
template <size_t N, class F>
inline void unroll(F&& f)
{
    unrollImpl(f, std::make_index_sequence<N>{});
}

// The N floats at src as Real values, and N values stored as floats at dst: by memcpy, as the arrays
// may start at any byte address.
template <size_t N, class Real>
inline void loadAll(const float* src, Real* x)
{
    float in[N];
    std::memcpy(in, src, sizeof in);
    unroll<N>([&](auto i) { x[i] = in[i]; });
}
template <size_t N, class Real>
inline void storeAll(float* dst, const Real* y)
{
    float out[N];
    unroll<N>([&](auto i) { out[i] = static_cast<float>(y[i]); });
    std::memcpy(dst, out, sizeof out);
}

using codelet::Cx;
using codelet::rot;

// z (c - i s) for the exponent -1 (Neg), z (c + i s) for +1.
template <bool Neg, class Real>
inline Cx<Real> rotate(Cx<Real> z, Real c, Real s)
{
    return Neg ? Cx<Real>{z.re * c + z.im * s, z.im * c - z.re * s} : Cx<Real>{z.re * c - z.im * s, z.im * c + z.re * s};
}
// z (1 - i) cos(pi/4) for Neg, else z (1 + i) cos(pi/4).
template <bool Neg, class Real>
inline Cx<Real> rotate8(Cx<Real> z)
{
    const Real c = constant<Real>(kCos4Bits);
    return Neg ? Cx<Real>{(z.re + z.im) * c, (z.im - z.re) * c} : Cx<Real>{(z.re - z.im) * c, (z.im + z.re) * c};
}
// z (-1 - i) cos(pi/4) for Neg, else z (-1 + i) cos(pi/4).
template <bool Neg, class Real>
inline Cx<Real> rotate38(Cx<Real> z)
{
    const Real c = constant<Real>(kCos4Bits);
    return Neg ? Cx<Real>{(z.im - z.re) * c, (z.re + z.im) * (-c)} : Cx<Real>{(z.re + z.im) * (-c), (z.re - z.im) * c};
}

// Complex DFTs of 4 and 8 points with exponent -1 (Neg) or +1, unscaled.
template <bool Neg, class Real>
inline void dft4(const Cx<Real> a[4], Cx<Real> out[4])
{
    const Cx<Real> t0 = a[0] + a[2], t1 = a[0] - a[2], t2 = a[1] + a[3], t3 = rot<Neg>(a[1] - a[3]);
    out[0] = t0 + t2;
    out[2] = t0 - t2;
    out[1] = t1 + t3;
    out[3] = t1 - t3;
}
template <bool Neg, class Real>
inline void dft8(const Cx<Real> a[8], Cx<Real> out[8])
{
    Cx<Real> u[4], v[4], eu[4], ev[4];
    unroll<4>([&](auto n) { u[n] = a[n] + a[n + 4]; });
    v[0] = a[0] - a[4];
    v[1] = rotate8<Neg>(a[1] - a[5]);
    v[2] = rot<Neg>(a[2] - a[6]);
    v[3] = rotate38<Neg>(a[3] - a[7]);
    dft4<Neg>(u, eu);
    dft4<Neg>(v, ev);
    unroll<4>([&](auto j) {
        out[2 * j] = eu[j];
        out[2 * j + 1] = ev[j];
    });
}

// ---- Forward ----------------------------------------------------------------------------------------

// The packed transform of P >= 1 after the first step: u and d hold N/2 values each. Order 2's second
// difference is held as x3 - x1, as the order-2 sums are written.
template <int P, class Real>
inline void fwdRest(const Real* u, const Real* d, Real* y);

// The whole packed transform of order P of the values x (for the even halves of larger orders).
template <int P, class Real>
inline void fwdWhole(const Real* x, Real* y)
{
    constexpr int N = 1 << P, H = N / 2;
    Real u[H], d[H];
    unroll<H>([&](auto n) {
        u[n] = x[n] + x[n + H];
        d[n] = x[n] - x[n + H];
    });
    if constexpr (P == 2) d[1] = x[3] - x[1];
    fwdRest<P>(u, d, y);
}

template <int P, class Real>
inline void fwdRest(const Real* u, const Real* d, Real* y)
{
    if constexpr (P == 1) {
        y[0] = u[0];
        y[1] = d[0];
    } else if constexpr (P == 2) {
        // a = x0 + x2, b = x3 + x1; d[1] is x3 - x1.
        y[0] = u[0] + u[1];
        y[1] = u[0] - u[1];
        y[2] = d[0];
        y[3] = d[1];
    } else if constexpr (P == 3) {
        // a0..a3 = u0, u2, u1, u3.
        const Real c = constant<Real>(kCos4Bits), negC = constant<Real>(kCos4Bits | kSignBit);
        const Real e = u[0] + u[2], f = u[1] + u[3];
        const Real p = (d[1] - d[3]) * c, q = (d[1] + d[3]) * negC;
        y[0] = e + f;
        y[1] = e - f;
        y[2] = d[0] + p;
        y[3] = q - d[2];
        y[4] = u[0] - u[2];
        y[5] = u[3] - u[1];
        y[6] = d[0] - p;
        y[7] = d[2] + q;
    } else {
        constexpr int N = 1 << P, Q = N / 4, E = N / 8;
        Real even[N / 2];
        fwdWhole<P - 1>(u, even);
        y[0] = even[0];
        y[1] = even[1];
        unroll<Q - 1>([&](auto i) {
            y[4 * (i + 1)] = even[2 * (i + 1)];
            y[4 * (i + 1) + 1] = even[2 * (i + 1) + 1];
        });
        Cx<Real> a[Q], A[Q];
        a[0] = {d[0], -d[Q]};
        if constexpr (P == 4) {
            const Real c8 = constant<Real>(kCos8Bits), s8 = constant<Real>(kSin8Bits);
            a[1] = rotate<true>(Cx<Real>{d[1], -d[5]}, c8, s8);
            a[2] = rotate8<true>(Cx<Real>{d[2], -d[6]});
            a[3] = rotate<true>(Cx<Real>{d[3], -d[7]}, s8, c8);
            dft4<true>(a, A);
        } else {
            static_assert(P == 5);
            const Real c16 = constant<Real>(kCos16Bits), s16 = constant<Real>(kSin16Bits);
            const Real c8 = constant<Real>(kCos8Bits), s8 = constant<Real>(kSin8Bits);
            const Real c316 = constant<Real>(kCos316Bits), s316 = constant<Real>(kSin316Bits);
            a[1] = rotate<true>(Cx<Real>{d[1], -d[9]}, c16, s16);
            a[2] = rotate<true>(Cx<Real>{d[2], -d[10]}, c8, s8);
            a[3] = rotate<true>(Cx<Real>{d[3], -d[11]}, c316, s316);
            a[4] = rotate8<true>(Cx<Real>{d[4], -d[12]});
            a[5] = rotate<true>(Cx<Real>{d[5], -d[13]}, s316, c316);
            a[6] = rotate<true>(Cx<Real>{d[6], -d[14]}, s8, c8);
            a[7] = rotate<true>(Cx<Real>{d[7], -d[15]}, s16, c16);
            dft8<true>(a, A);
        }
        unroll<E>([&](auto j) {
            // X(4j + 1) at packed place 8j + 2, X(4j + 3) at 8j + 6.
            y[8 * j + 2] = A[j].re;
            y[8 * j + 3] = A[j].im;
            y[8 * j + 6] = A[Q - 1 - j].re;
            y[8 * j + 7] = -A[Q - 1 - j].im;
        });
    }
}

// Forward codelet of order P, plain or scaled; src may be dst.
template <int P, bool Scaled, class Real>
inline void forward(const float* src, float* dst, float scale)
{
    constexpr int N = 1 << P;
    if constexpr (P == 0) {
        if constexpr (Scaled) {
            Real x[1];
            loadAll<1>(src, x);
            x[0] = x[0] * static_cast<Real>(scale);
            storeAll<1>(dst, x);
        } else
            std::memcpy(dst, src, sizeof(float));  // a bit copy: a NaN keeps its payload
    } else {
        constexpr int H = N / 2;
        Real x[N], u[H], d[H], y[N];
        loadAll<N>(src, x);
        unroll<H>([&](auto n) {
            u[n] = x[n] + x[n + H];
            d[n] = x[n] - x[n + H];
        });
        if constexpr (P == 2) d[1] = x[3] - x[1];
        if constexpr (Scaled) {
            const Real s = scale;
            unroll<H>([&](auto n) {
                u[n] = u[n] * s;
                d[n] = d[n] * s;
            });
        }
        fwdRest<P>(u, d, y);
        storeAll<N>(dst, y);
    }
}

// ---- Inverse ----------------------------------------------------------------------------------------

// The first-step values of an inverse of N = 2^P points: g = X0 + X(N/2), h = X0 - X(N/2), a and b twice
// the parts of X(N/4), and for 0 < k < N/4 the sums and differences with bin N/2 - k (index 0 unused).
template <int P, class Real>
struct InvFirst {
    static constexpr int Q = (1 << P) / 4 > 1 ? (1 << P) / 4 : 1;
    Real g, h, a, b;
    Real sr[Q], dr[Q], si[Q], di[Q];
};

// E of the next order down: the first-step values of even k, renumbered.
template <int P, class Real>
inline InvFirst<P - 1, Real> evenHalf(const InvFirst<P, Real>& f)
{
    InvFirst<P - 1, Real> e{};
    e.g = f.g;
    e.h = f.h;
    e.a = f.a;
    e.b = f.b;
    unroll<InvFirst<P - 1, Real>::Q>([&](auto k) {
        if constexpr (k > 0) {
            e.sr[k] = f.sr[2 * k];
            e.dr[k] = f.dr[2 * k];
            e.si[k] = f.si[2 * k];
            e.di[k] = f.di[2 * k];
        }
    });
    return e;
}

// The N outputs of an inverse of order P >= 2 from its first-step values.
template <int P, class Real>
inline void invRest(const InvFirst<P, Real>& f, Real* y)
{
    if constexpr (P == 2) {
        y[0] = f.g + f.a;
        y[1] = f.h - f.b;
        y[2] = f.g - f.a;
        y[3] = f.h + f.b;
    } else if constexpr (P == 3) {
        const Real r = constant<Real>(kSqrt2Bits), negR = constant<Real>(kSqrt2Bits | kSignBit);
        const Real e = f.g + f.a, e2 = f.g - f.a, g = f.h - f.b, g2 = f.h + f.b;
        const Real v = (f.dr[1] - f.si[1]) * r, w = (f.dr[1] + f.si[1]) * negR;
        const Real s1 = f.sr[1] + f.sr[1], s4 = f.di[1] + f.di[1];
        y[0] = e + s1;
        y[4] = e - s1;
        y[1] = g + v;
        y[5] = g - v;
        y[2] = e2 - s4;
        y[6] = e2 + s4;
        y[3] = g2 + w;
        y[7] = g2 - w;
    } else {
        constexpr int N = 1 << P, Q = N / 4, H = N / 2;
        Real E[H];
        invRest<P - 1>(evenHalf(f), E);

        // b, the exponent +1 DFT of B, from its first butterflies.
        Cx<Real> b[Q];
        if constexpr (P == 4) {
            const Cx<Real> p0{f.sr[1], f.di[1]}, p1{f.sr[3], -f.di[3]};
            const Cx<Real> m0{f.dr[1], f.si[1]}, m1{-f.si[3], -f.dr[3]};  // (-dr3 + i si3) i
            b[0] = p0 + p1;
            b[2] = p0 - p1;
            b[1] = m0 + m1;
            b[3] = m0 - m1;
        } else {
            static_assert(P == 5);
            const Cx<Real> p[4] = {{f.sr[1], f.di[1]}, {f.sr[5], f.di[5]}, {f.sr[7], -f.di[7]}, {f.sr[3], -f.di[3]}};
            const Cx<Real> m[4] = {{f.dr[1], f.si[1]},
                                   rotate8<false>(Cx<Real>{f.dr[5], f.si[5]}),
                                   rot<false>(Cx<Real>{-f.dr[7], f.si[7]}),
                                   rotate38<false>(Cx<Real>{-f.dr[3], f.si[3]})};
            Cx<Real> be[4], bo[4];
            dft4<false>(p, be);
            dft4<false>(m, bo);
            unroll<4>([&](auto j) {
                b[2 * j] = be[j];
                b[2 * j + 1] = bo[j];
            });
        }

        // O(n) and O(n + N/4) from v^n b(n); the doubling is an addition, or folded into sqrt(2).
        Real O[H];
        auto odd = [&](int n, Cx<Real> z) {
            O[n] = z.re + z.re;
            O[n + Q] = -(z.im + z.im);
        };
        odd(0, b[0]);
        const Real r = constant<Real>(kSqrt2Bits);
        O[Q / 2] = (b[Q / 2].re - b[Q / 2].im) * r;
        O[Q / 2 + Q] = (b[Q / 2].re + b[Q / 2].im) * (-r);
        if constexpr (P == 4) {
            const Real c8 = constant<Real>(kCos8Bits), s8 = constant<Real>(kSin8Bits);
            odd(1, rotate<false>(b[1], c8, s8));
            odd(3, rotate<false>(b[3], s8, c8));
        } else {
            const Real c16 = constant<Real>(kCos16Bits), s16 = constant<Real>(kSin16Bits);
            const Real c8 = constant<Real>(kCos8Bits), s8 = constant<Real>(kSin8Bits);
            const Real c316 = constant<Real>(kCos316Bits), s316 = constant<Real>(kSin316Bits);
            odd(1, rotate<false>(b[1], c16, s16));
            odd(2, rotate<false>(b[2], c8, s8));
            odd(3, rotate<false>(b[3], c316, s316));
            odd(5, rotate<false>(b[5], s316, c316));
            odd(6, rotate<false>(b[6], s8, c8));
            odd(7, rotate<false>(b[7], s16, c16));
        }
        unroll<H>([&](auto n) {
            y[n] = E[n] + O[n];
            y[n + H] = E[n] - O[n];
        });
    }
}

// Inverse codelet of order P >= 2, plain or scaled; src may be dst.
template <int P, bool Scaled, class Real>
inline void inverse(const float* src, float* dst, float scale)
{
    constexpr int N = 1 << P, Q = N / 4, H = N / 2;
    Real p[N];
    loadAll<N>(src, p);
    InvFirst<P, Real> f{};
    f.g = p[0] + p[1];
    f.h = p[0] - p[1];
    f.a = p[H] + p[H];
    f.b = p[H + 1] + p[H + 1];
    unroll<Q>([&](auto k) {
        if constexpr (k > 0) {
            f.sr[k] = p[2 * k] + p[N - 2 * k];
            f.dr[k] = p[2 * k] - p[N - 2 * k];
            f.si[k] = p[2 * k + 1] + p[N - 2 * k + 1];
            f.di[k] = p[2 * k + 1] - p[N - 2 * k + 1];
        }
    });
    if constexpr (Scaled) {
        const Real s = scale;
        f.g = f.g * s;
        f.h = f.h * s;
        f.a = f.a * s;
        f.b = f.b * s;
        unroll<Q>([&](auto k) {
            if constexpr (k > 0) {
                f.sr[k] = f.sr[k] * s;
                f.dr[k] = f.dr[k] * s;
                f.si[k] = f.si[k] * s;
                f.di[k] = f.di[k] * s;
            }
        });
    }
    Real y[N];
    invRest<P>(f, y);
    storeAll<N>(dst, y);
}

}  // namespace rcodelet
}  // namespace
