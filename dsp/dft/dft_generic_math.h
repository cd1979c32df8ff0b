#pragma once
// Complex arithmetic of the generic DFT kernels: values held in double, the stand-in for the x87's wide
// registers, rounded to single precision only where they are stored. Constants stay single-precision
// values. Included only by dsp/dft/*_generic.cpp: internal linkage.

#include <cstddef>
#include <cstdint>

namespace {
namespace dftgen {

struct Cd {
    double re;
    double im;
};

inline Cd operator+(Cd a, Cd b) { return {a.re + b.re, a.im + b.im}; }
inline Cd operator-(Cd a, Cd b) { return {a.re - b.re, a.im - b.im}; }
inline Cd operator*(double c, Cd a) { return {c * a.re, c * a.im}; }

// Element e of an interleaved array.
inline Cd load(const float* p, int64_t e) { return {p[2 * e], p[2 * e + 1]}; }
inline void store(float* p, int64_t e, Cd v)
{
    p[2 * e] = static_cast<float>(v.re);
    p[2 * e + 1] = static_cast<float>(v.im);
}

// i v for the exponent +1 (Fwd) kernels, -i v for the exponent -1 ones, by exchanging parts.
template <bool Fwd>
inline Cd rot(Cd v)
{
    return Fwd ? Cd{-v.im, v.re} : Cd{v.im, -v.re};
}

// x times the stored twiddle (cos, -sin) at w, or times its conjugate for Fwd.
template <bool Fwd>
inline Cd twiddle(Cd x, const float* w)
{
    const double c = w[0], s = w[1];
    if constexpr (Fwd)
        return {x.re * c + x.im * s, x.im * c - x.re * s};
    else
        return {x.re * c - x.im * s, x.re * s + x.im * c};
}

}  // namespace dftgen
}  // namespace
