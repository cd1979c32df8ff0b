// Generic builds of the odd-prime kernels: the p-point DFT by symmetric pairs, one butterfly at a time
// on interleaved data. The pair sums and differences go to the scratch area as single-precision
// records (re sum, im sum, re difference, im difference); the sums run wide and are rounded at the
// store. The root index of output k walks k, 2k, .. mod p by add-and-wrap.

#include "dsp/dft/dft_generic_math.h"
#include "dsp/dft/dft_kernels.h"

using dftgen::Cd;
using dftgen::load;
using dftgen::store;

namespace {

// The records of the legs leg(1) .. leg(p - 1) into scratch.
template <class Leg>
void pairRecords(Leg leg, int p, float* scratch)
{
    for (int n = 1; n <= (p - 1) / 2; ++n) {
        const Cd a = leg(n), b = leg(p - n), sum = a + b, difference = a - b;
        float* record = scratch + 4 * (n - 1);
        record[0] = static_cast<float>(sum.re);
        record[1] = static_cast<float>(sum.im);
        record[2] = static_cast<float>(difference.re);
        record[3] = static_cast<float>(difference.im);
    }
}

// From leg 0 and the records: y0 = x0 + the sums in ascending n; A_k = x0 + sum c sigma, B_k = sum s delta
// with (c, s) the root (nk mod p); exponent -1: y_k = A_k + i B_k, y_(p-k) = A_k - i B_k. Output k goes to
// element k step of out.
template <bool Fwd>
void combine(Cd x0, const float* scratch, int p, const float* roots, float* out, int64_t step)
{
    const int h = (p - 1) / 2;
    Cd y0 = x0;
    for (int n = 1; n <= h; ++n) y0 = y0 + load(scratch, 2 * (n - 1));
    store(out, 0, y0);
    for (int k = 1; k <= h; ++k) {
        Cd A = x0, B{0, 0};
        for (int n = 1, idx = k; n <= h; ++n) {
            const double c = roots[2 * idx], s = roots[2 * idx + 1];
            A = A + c * load(scratch, 2 * (n - 1));
            B = B + s * load(scratch, 2 * (n - 1) + 1);
            if ((idx += k) >= p) idx -= p;
        }
        const Cd iB = dftgen::rot<true>(B);
        store(out, k * step, Fwd ? A - iB : A + iB);
        store(out, (p - k) * step, Fwd ? A + iB : A - iB);
    }
}

template <bool Fwd>
void firstPrime(const float* src, int stride, float* dst, int p, int m, const float* roots, float* scratch)
{
    for (int b = 0; b < m; ++b) {
        auto leg = [&](int n) { return load(src, (b + static_cast<int64_t>(n) * m) * stride); };
        pairRecords(leg, p, scratch);
        combine<Fwd>(leg(0), scratch, p, roots, dst + 2 * static_cast<int64_t>(b) * p, 1);
    }
}

// Butterfly 0 is untwiddled; butterfly j takes w_n(j) from element p j + n of the table.
template <bool Fwd>
void prime(const float* src, float* dst, int p, int L, const float* roots, const float* twiddles, float* scratch)
{
    for (int j = 0; j < L; ++j) {
        auto leg = [&](int n) {
            const Cd x = load(src, static_cast<int64_t>(n) * L + j);
            return j == 0 ? x : dftgen::twiddle<Fwd>(x, twiddles + 2 * (static_cast<int64_t>(p) * j + n));
        };
        pairRecords(leg, p, scratch);
        combine<Fwd>(load(src, j), scratch, p, roots, dst + 2 * static_cast<int64_t>(j), L);
    }
}

}  // namespace

void dspDftInvFirstPrime_Generic(const float* src, int stride, float* dst, int p, int m, const float* roots, float* scratch)
{
    firstPrime<false>(src, stride, dst, p, m, roots, scratch);
}
void dspDftFwdFirstPrime_Generic(const float* src, int stride, float* dst, int p, int m, const float* roots, float* scratch)
{
    firstPrime<true>(src, stride, dst, p, m, roots, scratch);
}
void dspDftInvPrime_Generic(const float* src, float* dst, int p, int L, const float* roots, const float* twiddles, float* scratch)
{
    prime<false>(src, dst, p, L, roots, twiddles, scratch);
}
void dspDftFwdPrime_Generic(const float* src, float* dst, int p, int L, const float* roots, const float* twiddles, float* scratch)
{
    prime<true>(src, dst, p, L, roots, twiddles, scratch);
}
