// Generic builds of the radix passes: in place on the interleaved vector. Each butterfly is evaluated in
// double, the generic builds' working precision, and its outputs are rounded to single when stored. Products by 1 and by -i are left out.
//
// Stage plan: P4; for odd orders a radix-2 stage of block length 8; radix-4 stages of block length 16
// (even) or 32 (odd), times 4, up to n. The table holds, for k = 0 .. n/4, w^k, w^2k, w^3k of a circle of
// n; a stage of block length h reads entry k n/h for position k.

#include <bit>
#include <cstddef>

#include "dsp/fft/fft_radix.h"
#include "dsp/scalar_access.h"

namespace {

struct Cd {
    double re;
    double im;
};

inline Cd load(const float* data, size_t i) { return {scalar::load(data, 2 * i), scalar::load(data, 2 * i + 1)}; }
inline void store(float* data, size_t i, Cd v)
{
    scalar::store(data, 2 * i, static_cast<float>(v.re));
    scalar::store(data, 2 * i + 1, static_cast<float>(v.im));
}
inline Cd add(Cd a, Cd b) { return {a.re + b.re, a.im + b.im}; }
inline Cd sub(Cd a, Cd b) { return {a.re - b.re, a.im - b.im}; }

// x w, w = (c, d) as stored, or x times its conjugate for the exponent +1 transform.
template <bool Fwd>
inline Cd mul(Cd x, const float* w)
{
    const double c = w[0], d = w[1];
    if constexpr (Fwd) return {x.re * c + x.im * d, x.im * c - x.re * d};
    return {x.re * c - x.im * d, x.im * c + x.re * d};
}

// The outputs of a radix-4 butterfly from x0 and its three twiddled legs u1, u2, u3 at positions
// i, i + s, i + 2s, i + 3s.
template <bool Fwd>
inline void combine4(float* data, size_t i, size_t s, Cd x0, Cd u1, Cd u2, Cd u3)
{
    const Cd a = add(x0, u1), b = sub(x0, u1), c = add(u2, u3), d = sub(u2, u3);
    const Cd minusI = {b.re + d.im, b.im - d.re}, plusI = {b.re - d.im, b.im + d.re};
    store(data, i, add(a, c));
    store(data, i + s, Fwd ? plusI : minusI);
    store(data, i + 2 * s, sub(a, c));
    store(data, i + 3 * s, Fwd ? minusI : plusI);
}

template <bool Fwd>
void passes(float* data, size_t n, const float* twiddles)
{
    for (size_t i = 0; i < n; i += 4)
        combine4<Fwd>(data, i, 1, load(data, i), load(data, i + 1), load(data, i + 2), load(data, i + 3));

    size_t h = 16;
    if (std::countr_zero(n) % 2) {
        // W8 and W8^3 as c (a + b), c (b - a) and their like, c = cos(pi/4) from entry n/8.
        const double c = twiddles[6 * (n / 8)];
        for (size_t i = 0; i < n; i += 8) {
            for (size_t k = 0; k < 4; ++k) {
                const Cd a = load(data, i + k), x = load(data, i + k + 4);
                Cd u;
                switch (k) {
                case 0: u = x; break;
                case 1: u = Fwd ? Cd{c * (x.re - x.im), c * (x.re + x.im)} : Cd{c * (x.re + x.im), c * (x.im - x.re)}; break;
                case 2: u = Fwd ? Cd{-x.im, x.re} : Cd{x.im, -x.re}; break;
                default: u = Fwd ? Cd{-c * (x.re + x.im), c * (x.re - x.im)} : Cd{c * (x.im - x.re), -c * (x.re + x.im)}; break;
                }
                store(data, i + k, add(a, u));
                store(data, i + k + 4, sub(a, u));
            }
        }
        h = 32;
    }
    for (; h <= n; h *= 4) {
        const size_t s = h / 4, stride = n / h;
        for (size_t i = 0; i < n; i += h) {
            combine4<Fwd>(data, i, s, load(data, i), load(data, i + s), load(data, i + 2 * s), load(data, i + 3 * s));
            for (size_t k = 1; k < s; ++k) {
                const float* w = twiddles + 6 * (k * stride);
                combine4<Fwd>(data, i + k, s, load(data, i + k), mul<Fwd>(load(data, i + k + s), w + 2),
                              mul<Fwd>(load(data, i + k + 2 * s), w), mul<Fwd>(load(data, i + k + 3 * s), w + 4));
            }
        }
    }
}

}  // namespace

void dspFftFwdPasses_Generic(float* data, int n, const float* twiddles) { passes<true>(data, static_cast<size_t>(n), twiddles); }

void dspFftInvPasses_Generic(float* data, int n, const float* twiddles) { passes<false>(data, static_cast<size_t>(n), twiddles); }
