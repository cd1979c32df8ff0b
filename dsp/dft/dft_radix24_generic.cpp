// Generic builds of the twiddled radix-2 and radix-4 stages: interleaved data, one butterfly at a time.
// Butterfly 0 of each block takes no twiddle; butterfly j reads w_l(j) at element (R - 1) j + l - 1.

#include "dsp/dft/dft_generic_math.h"
#include "dsp/dft/dft_kernels.h"

using dftgen::Cd;
using dftgen::load;
using dftgen::store;

namespace {

template <bool Fwd>
void radix2(const float* src, float* dst, int L, int count, const float* twiddles)
{
    for (int b = 0; b < count; ++b) {
        // Block b starts 2 b L complex elements, or 4 b L floats, into src and dst.
        const float* s = src + 4 * static_cast<int64_t>(b) * L;
        float* d = dst + 4 * static_cast<int64_t>(b) * L;
        for (int j = 0; j < L; ++j) {
            const Cd x0 = load(s, j);
            // Butterfly 0's twiddle is 1, so its second leg is used as read; otherwise butterfly
            // j's twiddle is table element j.
            const Cd t = j == 0 ? load(s, L) : dftgen::twiddle<Fwd>(load(s, L + j), twiddles + 2 * j);
            store(d, j, x0 + t);
            // Both legs were read before either store, so src may equal dst.
            store(d, L + j, x0 - t);
        }
    }
}

template <bool Fwd>
void radix4(const float* src, float* dst, int L, int count, const float* twiddles)
{
    for (int b = 0; b < count; ++b) {
        // A radix-4 block spans 4L complex elements, or 8L floats.
        const float* s = src + 8 * static_cast<int64_t>(b) * L;
        float* d = dst + 8 * static_cast<int64_t>(b) * L;
        for (int j = 0; j < L; ++j) {
            Cd a[4];
            for (int l = 0; l < 4; ++l) {
                const Cd x = load(s, l * L + j);
                // Leg 0 and butterfly 0 are untwiddled; the others read element 3j + l - 1. For
                // example, j = 2 and l = 3 give element 8, floats 16 and 17.
                a[l] = (j == 0 || l == 0) ? x : dftgen::twiddle<Fwd>(x, twiddles + 2 * (3 * j + l - 1));
            }
            // rot multiplies by +i for Fwd and by -i for Inv. So for Inv, output 1 is a0 - a2 -
            // i(a1 - a3), the exponent -1 butterfly.
            const Cd s02 = a[2] + a[0], s13 = a[3] + a[1], d02 = a[0] - a[2], rd13 = dftgen::rot<Fwd>(a[1] - a[3]);
            store(d, j, s02 + s13);
            store(d, L + j, d02 + rd13);
            store(d, 2 * L + j, s02 - s13);
            store(d, 3 * L + j, d02 - rd13);
        }
    }
}

}  // namespace

void dspDftInvRadix2_Generic(const float* src, float* dst, int L, int count, const float* twiddles)
{
    radix2<false>(src, dst, L, count, twiddles);
}
void dspDftFwdRadix2_Generic(const float* src, float* dst, int L, int count, const float* twiddles)
{
    radix2<true>(src, dst, L, count, twiddles);
}
void dspDftInvRadix4_Generic(const float* src, float* dst, int L, int count, const float* twiddles)
{
    radix4<false>(src, dst, L, count, twiddles);
}
void dspDftFwdRadix4_Generic(const float* src, float* dst, int L, int count, const float* twiddles)
{
    radix4<true>(src, dst, L, count, twiddles);
}
