// Generic builds of the radix-3 and radix-5 first stages and twiddled stages: interleaved data, one
// butterfly at a time, each kernel with its own single-precision constants.

#include "dsp/dft/dft_generic_math.h"
#include "dsp/dft/dft_kernels.h"

using dftgen::Cd;
using dftgen::load;
using dftgen::store;

namespace {

// y0 = a0 + s, t = a0 + C1 s, u = C2 d; exponent -1: y1 = t + i u, y2 = t - i u.
template <bool Fwd>
void butterfly3(const Cd* a, Cd* y)
{
    // cos 120 and -sin 60 rounded to float, then widened to double so the arithmetic runs wide.
    constexpr double C1 = -0.5f, C2 = -0.866025388f;
    const Cd s = a[1] + a[2], d = a[1] - a[2];
    // For Inv, rot gives -i C2 d, so y1 = t + i C2 d and y2 = t - i C2 d.
    const Cd t = a[0] + C1 * s, ru = dftgen::rot<Fwd>(C2 * d);
    y[0] = a[0] + s;
    y[1] = t - ru;
    y[2] = t + ru;
}

// y0 = a0 + s1 + s2, A1,2 = a0 + cosine parts, P1,2 = sine parts; exponent -1: y1,4 = A1 +/- i P1,
// y2,3 = A2 +/- i P2.
template <bool Fwd>
void butterfly5(const Cd* a, Cd* y)
{
    // cos 72, -sin 72, cos 144 and -sin 36, each rounded to float.
    constexpr double C3 = 0.309017003f, C4 = -0.95105654f, C5 = -0.809017003f, C6 = -0.587785244f;
    const Cd s1 = a[1] + a[4], d1 = a[1] - a[4], s2 = a[2] + a[3], d2 = a[2] - a[3];
    const Cd A1 = (a[0] + C3 * s1) + C5 * s2, A2 = (a[0] + C5 * s1) + C3 * s2;
    // r2 uses the roots at twice the angle, where sin 288 = -sin 72 flips the sign of the d2 term.
    const Cd r1 = dftgen::rot<Fwd>(C4 * d1 + C6 * d2), r2 = dftgen::rot<Fwd>(C6 * d1 - C4 * d2);
    y[0] = (a[0] + s1) + s2;
    y[1] = A1 - r1;
    y[4] = A1 + r1;
    y[2] = A2 - r2;
    y[3] = A2 + r2;
}

template <int R, bool Fwd>
void butterfly(const Cd* a, Cd* y)
{
    // The choice is made at compile time; only R = 3 and R = 5 are instantiated, by the macro at
    // the end.
    if constexpr (R == 3)
        butterfly3<Fwd>(a, y);
    else
        butterfly5<Fwd>(a, y);
}

template <int R, bool Fwd>
void first(const float* src, int stride, float* dst, int m, int count, const int32_t* index)
{
    // Nothing is written when count or m times stride is not positive, for example when m = 0.
    if (count <= 0 || m * stride <= 0) return;
    for (int j = 0; j < count; ++j) {
        // index[j] counts complex elements, hence the doubling to a float offset.
        const float* base = src + 2 * static_cast<int64_t>(index[j]);
        for (int t = 0; t < m; ++t) {
            Cd a[R], y[R];
            // Leg l of butterfly t sits at (t + l m) stride from the block base. For R = 3, m = 4,
            // stride = 2 and t = 1, the legs are elements 2, 10 and 18.
            for (int l = 0; l < R; ++l) a[l] = load(base, static_cast<int64_t>(t + l * m) * stride);
            butterfly<R, Fwd>(a, y);
            // Outputs are contiguous: butterfly t of block j writes R elements from (j m + t) R.
            // For R = 3, m = 4, j = 1 and t = 2, that is elements 18 to 20.
            const int64_t out = (static_cast<int64_t>(j) * m + t) * R;
            for (int k = 0; k < R; ++k) store(dst, out + k, y[k]);
        }
    }
}

template <int R, bool Fwd>
void stage(const float* src, float* dst, int L, int count, const float* twiddles)
{
    for (int b = 0; b < count; ++b) {
        // Block b covers R L complex elements starting at b R L.
        const int64_t block = static_cast<int64_t>(b) * R * L;
        for (int j = 0; j < L; ++j) {
            Cd a[R], y[R];
            for (int l = 0; l < R; ++l) {
                const Cd x = load(src, block + l * L + j);
                // The twiddle index is (R - 1) j + l - 1. For R = 5, j = 2 and l = 1, that is
                // element 8.
                a[l] = (j == 0 || l == 0) ? x : dftgen::twiddle<Fwd>(x, twiddles + 2 * ((R - 1) * j + l - 1));
            }
            butterfly<R, Fwd>(a, y);
            // All R legs are loaded before the stores, and the stores touch only the positions
            // just read, so src may equal dst.
            for (int k = 0; k < R; ++k) store(dst, block + k * L + j, y[k]);
        }
    }
}

}  // namespace

// Expands to one radix's four entry points: the Inv and Fwd first stages and the Inv and Fwd
// twiddled stages.
#define DSP_DFT_GENERIC_RADIX(R)                                                                                       \
    void dspDftInvFirstRadix##R##_Generic(const float* src, int stride, float* dst, int m, int count, const int32_t* index) \
    {                                                                                                                  \
        first<R, false>(src, stride, dst, m, count, index);                                                            \
    }                                                                                                                  \
    void dspDftFwdFirstRadix##R##_Generic(const float* src, int stride, float* dst, int m, int count, const int32_t* index) \
    {                                                                                                                  \
        first<R, true>(src, stride, dst, m, count, index);                                                             \
    }                                                                                                                  \
    void dspDftInvRadix##R##_Generic(const float* src, float* dst, int L, int count, const float* twiddles)              \
    {                                                                                                                  \
        stage<R, false>(src, dst, L, count, twiddles);                                                                 \
    }                                                                                                                  \
    void dspDftFwdRadix##R##_Generic(const float* src, float* dst, int L, int count, const float* twiddles)              \
    {                                                                                                                  \
        stage<R, true>(src, dst, L, count, twiddles);                                                                  \
    }

DSP_DFT_GENERIC_RADIX(3)
DSP_DFT_GENERIC_RADIX(5)
