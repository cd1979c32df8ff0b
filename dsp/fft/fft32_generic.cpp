// Generic builds of the 32-point codelets: decimation in frequency by 4 x 8 in double (the generic
// builds' working precision), each output rounded to single (after the scale) when stored.

#include "dsp/fft/fft32.h"
#include "dsp/fft/fft32_twiddles.h"
#include "dsp/scalar_access.h"

namespace {

using namespace fft32;

// A complex value in double; loading from float is exact, so rounding comes only from the
// arithmetic and the final store.
struct Cd {
    double re;
    double im;
};
inline Cd add(Cd a, Cd b) { return {a.re + b.re, a.im + b.im}; }
inline Cd sub(Cd a, Cd b) { return {a.re - b.re, a.im - b.im}; }
// Times -i (exponent -1) or +i (exponent +1).
template <bool Fwd>
inline Cd rot(Cd v)
{
    // Only swaps and sign flips, so exact: v = 1 + 2i gives -2 + i when Fwd, 2 - i otherwise.
    return Fwd ? Cd{-v.im, v.re} : Cd{v.im, -v.re};
}
// Times w^m, w = e^(-i pi/16), or its conjugate.
template <bool Fwd>
inline Cd twiddle(Cd v, int m)
{
    // The largest m passed is 3 * 7 = 21, inside the tables' range of 0 to 23.
    const double c = cosOf(m), s = Fwd ? sinOf(m) : -sinOf(m);
    return {v.re * c - v.im * s, v.im * c + v.re * s};
}

// Four radix-4 butterflies over x[k], x[k+8], x[k+16], x[k+24] fill four 8-point rows, and row j
// is twiddled by w^(jk); each row then takes an 8-point DFT, and its output m is the frequency 4m
// + j.
template <bool Fwd>
void transform32(const float* src, float* dst, bool scaled, float scale)
{
    // Every input is read before any output is stored, which lets dst equal src.
    Cd x[32];
    for (size_t i = 0; i < 32; ++i) x[i] = {scalar::load(src, 2 * i), scalar::load(src, 2 * i + 1)};
    Cd y[4][8];
    for (int k = 0; k < 8; ++k) {
        const Cd a = add(x[k], x[k + 16]), b = sub(x[k], x[k + 16]);
        const Cd c = add(x[k + 8], x[k + 24]), d = rot<Fwd>(sub(x[k + 8], x[k + 24]));
        y[0][k] = add(a, c);
        y[1][k] = k ? twiddle<Fwd>(add(b, d), k) : add(b, d);
        y[2][k] = k ? twiddle<Fwd>(sub(a, c), 2 * k) : sub(a, c);
        y[3][k] = k ? twiddle<Fwd>(sub(b, d), 3 * k) : sub(b, d);
    }
    const double r = kR;
    for (size_t j = 0; j < 4; ++j) {
        const Cd* v = y[j];
        Cd a[4], b[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = add(v[k], v[k + 4]);
            b[k] = sub(v[k], v[k + 4]);
        }
        // Eighth-root twiddles: b[1] by (1 ± i) r, b[2] by ±i, b[3] by ±i(1 ± i) r, the product
        // with r taken after the sum.
        const Cd b1 = add(b[1], rot<Fwd>(b[1])), b3 = add(b[3], rot<Fwd>(b[3]));
        b[1] = {b1.re * r, b1.im * r};
        b[2] = rot<Fwd>(b[2]);
        b[3] = rot<Fwd>(Cd{b3.re * r, b3.im * r});
        Cd z[8];
        for (int h = 0; h < 2; ++h) {
            const Cd* c = h ? b : a;
            const Cd e = add(c[0], c[2]), f = sub(c[0], c[2]), g = add(c[1], c[3]), q = rot<Fwd>(sub(c[1], c[3]));
            z[h] = add(e, g);
            z[h + 4] = sub(e, g);
            z[h + 2] = add(f, q);
            z[h + 6] = sub(f, q);
        }
        for (size_t m = 0; m < 8; ++m) {
            // The scale is applied in double, so each output is rounded to float only once.
            const double s = scaled ? scale : 1.0;
            scalar::store(dst, 2 * (4 * m + j), static_cast<float>(z[m].re * s));
            scalar::store(dst, 2 * (4 * m + j) + 1, static_cast<float>(z[m].im * s));
        }
    }
}

}  // namespace

void dspFftFwd32_Generic(const float* src, float* dst) { transform32<true>(src, dst, false, 1.0f); }
void dspFftInv32_Generic(const float* src, float* dst) { transform32<false>(src, dst, false, 1.0f); }
void dspFftFwd32Scaled_Generic(const float* src, float* dst, float scale) { transform32<true>(src, dst, true, scale); }
void dspFftInv32Scaled_Generic(const float* src, float* dst, float scale) { transform32<false>(src, dst, true, scale); }
