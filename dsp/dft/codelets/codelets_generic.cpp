// Generic builds of the codelets, and the codelets of lengths 1 and 2, which every build shares.

#include <cstring>

#include "dsp/dft/codelets/codelet_formulas_long.h"
#include "dsp/dft/codelets/codelets.h"

using codelet::Cx;
using Cd = Cx<double>;

// Length 1 is the identity on one complex value, 8 bytes; memmove rather than memcpy because dst
// may equal src.
void dspDftCodeletFwd1_Generic(const float* src, float* dst) { std::memmove(dst, src, 8); }

// Unlike the longer generic codelets, lengths 1 and 2 compute in float (Cx<float>), so each
// product and sum is rounded to single as it happens.
void dspDftCodeletFwdScaled1_Generic(const float* src, float* dst, float scale)
{
    const Cx<float> x = codelet::load<float>(src, 0);
    codelet::store(dst, 0, scale * x);
}

// y0 = x0 + x1 and y1 = x0 - x1 in both directions, since exp(+-i pi) = -1. Both inputs are loaded
// before the first store, so dst may equal src.
void dspDftCodeletFwd2_Generic(const float* src, float* dst)
{
    const Cx<float> x0 = codelet::load<float>(src, 0), x1 = codelet::load<float>(src, 1);
    codelet::store(dst, 1, x0 - x1);
    codelet::store(dst, 0, x0 + x1);
}

// The scale multiplies the finished sum and difference, a second rounding in float. With scale
// 0.5, real parts x0 = 1 and x1 = 3 give y0 = 2 and y1 = -1.
void dspDftCodeletFwdScaled2_Generic(const float* src, float* dst, float scale)
{
    const Cx<float> x0 = codelet::load<float>(src, 0), x1 = codelet::load<float>(src, 1);
    codelet::store(dst, 1, scale * (x0 - x1));
    codelet::store(dst, 0, scale * (x0 + x1));
}

namespace {

// Length 16, radix 4 x 4 by decimation in time: 4-point transforms of the columns x_c, x_(c+4),
// x_(c+8), x_(c+12); the twiddles w^(c k1) in specialised forms; 4-point transforms across the columns.
// The scale enters with the first sums.
template <bool Inv>
void length16(const float* src, float* dst, bool scaled, double scale)
{
    // The cosine and sine of pi/8 and the cosine of pi/4, written as single-precision literals and
    // then widened, so the double arithmetic uses single-rounded constants.
    constexpr double C = 0.9238795f, S = 0.38268343f, R = 0.70710677f;
    Cd W[4][4];  // W[c][k1]
    for (size_t c = 0; c < 4; ++c) {
        const Cd x0 = codelet::load<double>(src, c), x4 = codelet::load<double>(src, c + 4);
        const Cd x8 = codelet::load<double>(src, c + 8), x12 = codelet::load<double>(src, c + 12);
        Cd A0 = x0 + x8, A1 = x4 + x12, B0 = x0 - x8, B1 = x4 - x12;
        // The scale goes on A0, A1, B0 and B1 before they are combined, so every later step works
        // on scaled values and the outputs need no further product.
        if (scaled) A0 = scale * A0, A1 = scale * A1, B0 = scale * B0, B1 = scale * B1;
        const Cd iB1 = codelet::rot<Inv>(B1);
        W[c][0] = A0 + A1;
        W[c][1] = B0 + iB1;
        W[c][2] = A0 - A1;
        W[c][3] = B0 - iB1;
    }
    // w = exp(+2 pi i/16) forward; the inverse takes the conjugates (the sine parts change sign).
    const double sg = Inv ? -1.0 : 1.0;
    // w1, w3 and w9 multiply by w, w^3 = S + iC and w^9 = -C - iS, forming both products before
    // the sum. w2 and w6 multiply by (1 +- i)R and (-1 +- i)R, adding the parts first and then
    // making one product with R.
    auto w1 = [&](Cd z) { return Cd{z.re * C - sg * z.im * S, z.im * C + sg * z.re * S}; };
    auto w2 = [&](Cd z) { return Inv ? Cd{(z.re + z.im) * R, (z.im - z.re) * R} : Cd{(z.re - z.im) * R, (z.re + z.im) * R}; };
    auto w3 = [&](Cd z) { return Cd{z.re * S - sg * z.im * C, z.im * S + sg * z.re * C}; };
    auto w6 = [&](Cd z) { return Inv ? Cd{(z.re - z.im) * -R, (z.re + z.im) * -R} : Cd{(z.re + z.im) * -R, (z.im - z.re) * -R}; };
    auto w9 = [&](Cd z) { return Cd{z.re * -C + sg * z.im * S, z.im * -C - sg * z.re * S}; };
    // Only the nonzero products c k1 need a twiddle: 1, 2, 2, 3, 3, 4, 6, 6 and 9. w^4 is i, a
    // plain rotation, and row 0 and column 0 keep factor 1.
    W[1][1] = w1(W[1][1]);
    W[2][1] = w2(W[2][1]);
    W[1][2] = w2(W[1][2]);
    W[3][1] = w3(W[3][1]);
    W[1][3] = w3(W[1][3]);
    W[2][2] = codelet::rot<Inv>(W[2][2]);
    W[3][2] = w6(W[3][2]);
    W[2][3] = w6(W[2][3]);
    W[3][3] = w9(W[3][3]);
    // Second round: a 4-point transform across the columns for each k1, whose output k2 goes to
    // y[k1 + 4 k2]. Every read of src happened in the first loop, so these stores cannot overwrite
    // pending input.
    for (size_t k1 = 0; k1 < 4; ++k1) {
        const Cd E0 = W[0][k1] + W[2][k1], E1 = W[1][k1] + W[3][k1];
        const Cd F0 = W[0][k1] - W[2][k1], iF1 = codelet::rot<Inv>(W[1][k1] - W[3][k1]);
        codelet::store(dst, k1, E0 + E1);
        codelet::store(dst, k1 + 8, E0 - E1);
        codelet::store(dst, k1 + 4, F0 + iF1);
        codelet::store(dst, k1 + 12, F0 - iF1);
    }
}

}  // namespace

// Four entry points per length, each calling the shared templates with Real = double. The plain
// ones pass scaled false with a scale of 1.0 that then goes unused; the scaled ones widen the
// float scale to double.
#define DSP_GENERIC_CODELETS(n)                                                                                              \
    void dspDftCodeletFwd##n##_Generic(const float* src, float* dst) { codelet::length##n<false, double>(src, dst, false, 1.0); } \
    void dspDftCodeletInv##n##_Generic(const float* src, float* dst) { codelet::length##n<true, double>(src, dst, false, 1.0); }  \
    void dspDftCodeletFwdScaled##n##_Generic(const float* src, float* dst, float scale)                                      \
    {                                                                                                                        \
        codelet::length##n<false, double>(src, dst, true, scale);                                                            \
    }                                                                                                                        \
    void dspDftCodeletInvScaled##n##_Generic(const float* src, float* dst, float scale)                                      \
    {                                                                                                                        \
        codelet::length##n<true, double>(src, dst, true, scale);                                                             \
    }

DSP_GENERIC_CODELETS(3)
DSP_GENERIC_CODELETS(4)
DSP_GENERIC_CODELETS(5)
DSP_GENERIC_CODELETS(6)
DSP_GENERIC_CODELETS(7)
DSP_GENERIC_CODELETS(8)
DSP_GENERIC_CODELETS(9)
DSP_GENERIC_CODELETS(10)
DSP_GENERIC_CODELETS(11)
DSP_GENERIC_CODELETS(12)
DSP_GENERIC_CODELETS(13)
DSP_GENERIC_CODELETS(14)
DSP_GENERIC_CODELETS(15)

void dspDftCodeletFwd16_Generic(const float* src, float* dst) { length16<false>(src, dst, false, 1.0); }
void dspDftCodeletInv16_Generic(const float* src, float* dst) { length16<true>(src, dst, false, 1.0); }
void dspDftCodeletFwdScaled16_Generic(const float* src, float* dst, float scale) { length16<false>(src, dst, true, scale); }
void dspDftCodeletInvScaled16_Generic(const float* src, float* dst, float scale) { length16<true>(src, dst, true, scale); }
