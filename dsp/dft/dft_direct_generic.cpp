// Generic build of the direct DFT: every sum runs wide (double standing in for the x87 registers) in
// one running sum, records in order; the pair records are stored as single precision; the twiddle index
// steps by j and wraps by one subtraction.

#include "dsp/dft/dft_direct.h"
#include "dsp/dft/dft_generic_math.h"

using dftgen::Cd;

void dspDftDirect_Generic(const DspComplex32* src, DspComplex32* dst, int n, int direction, const DspComplex32* twiddles,
                          float* buffer)
{
    const auto* x = reinterpret_cast<const float*>(src);
    auto* y = reinterpret_cast<float*>(dst);
    const bool even = n % 2 == 0;
    const int pairs = even ? n / 2 - 1 : (n - 1) / 2;
    const Cd x0 = dftgen::load(x, 0), half = even ? dftgen::load(x, n / 2) : Cd{0, 0};
    Cd total = even ? x0 + half : x0, alternating = x0;
    for (int k = 1; k <= pairs; ++k) {
        const Cd a = dftgen::load(x, k), b = dftgen::load(x, n - k);
        const Cd S = a + b, D = a - b;
        dftgen::store(buffer, 2 * (k - 1), S);
        dftgen::store(buffer, 2 * (k - 1) + 1, D);
        total = total + S;
        alternating = S - alternating;
    }
    dftgen::store(y, 0, total);
    if (even) dftgen::store(y, n / 2, n % 4 == 2 ? alternating - half : half - alternating);

    for (int j = 1; j <= pairs; ++j) {
        Cd G = !even ? x0 : (j % 2 ? x0 - half : x0 + half);
        double q1 = 0, q2 = 0;
        for (int k = 1, t = j; k <= pairs; ++k) {
            const double c = twiddles[t].re, s = twiddles[t].im;
            const float* record = buffer + 4 * (k - 1);
            G = G + Cd{c * record[0], c * record[1]};
            q1 += s * record[3];
            q2 += s * record[2];
            if ((t += j) >= n) t -= n;
        }
        if (direction <= 0) {
            dftgen::store(y, j, {G.re + q1, G.im - q2});
            dftgen::store(y, n - j, {G.re - q1, G.im + q2});
        } else {
            dftgen::store(y, j, {G.re - q1, G.im + q2});
            dftgen::store(y, n - j, {G.re + q1, G.im - q2});
        }
    }
}
