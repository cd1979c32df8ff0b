/*
 * Fills the coefficient tables that the IIR kernels read, from a filter's normalised coefficients,
 * into storage that the caller sizes. The real recursion tables are built in single precision in a
 * fixed order of steps. The direct-form-I and complex tables are worked in double precision and
 * rounded once when stored. Complex multipliers are stored as group pairs, so a kernel multiplies
 * a value's real and imaginary parts separately and adds the results.
 */
#include "dsp/iir/iir_tables.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace {

using Complex = std::complex<double>;

// The recursion's impulse response h0..h4 of one section, c0 = -a1, c1 = -a2, in double precision.
void sectionImpulse(double a1, double a2, double h[5])
{
    // h_k is the weight of v[n] in y[n+k]. For example, a1 = -0.5 and a2 = 0 give 1, 0.5, 0.25,
    // 0.125, 0.0625.
    h[0] = 1.0;
    h[1] = -a1;
    for (int k = 2; k < 5; ++k) h[k] = -a1 * h[k - 1] - a2 * h[k - 2];
}

Complex tapAt(const DspComplex32* taps, int i) { return {taps[i].re, taps[i].im}; }

// A complex multiplier pair (p, q) as the two groups that multiply a value's real and imaginary parts.
void storePair(Complex p, Complex q, float* out)
{
    // vr*(pr, pi) + vi*(-pi, pr) = (pr vr - pi vi, pi vr + pr vi), which is p*v in lanes 0-1;
    // lanes 2-3 hold q*v the same way.
    const float g[8] = {float(p.real()), float(p.imag()), float(q.real()), float(q.imag()),
                        float(-p.imag()), float(p.real()), float(-q.imag()), float(q.real())};
    for (int i = 0; i < 8; ++i) out[i] = g[i];
}

}  // namespace

void dspIirRecursionTable(const float* a, int order, float diagonal, float* table)
{
    const int n = order;
    auto coef = [&](int k) { return k < n ? -a[k] : 0.0f; };
    const float c0 = coef(0), c1 = coef(1), c2 = coef(2);
    // Runs the recursion forward. For example, N = 1 and a = {-0.5} give c0 = 0.5, and group 0 =
    // 0.5, 0.25, 0.125, 0.0625.
    for (int i = 0; i < n; ++i) {
        float* g = table + 4 * i;
        g[0] = coef(i);
        g[1] = c0 * g[0] + coef(i + 1);
        g[2] = (c0 * g[1] + c1 * g[0]) + coef(i + 2);
        g[3] = ((c0 * g[2] + c1 * g[1]) + c2 * g[0]) + coef(i + 3);
    }
    // Group 0 doubles as the impulse response h1..h3, so order must be at least 1 for these reads
    // to find written values.
    const float h1 = table[0], h2 = table[1], h3 = table[2];
    const float rows[3][4] = {{diagonal, h1, h2, h3}, {0.0f, diagonal, h1, h2}, {0.0f, 0.0f, diagonal, h1}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) table[4 * (n + r) + k] = rows[r][k];
}

void dspIirFourWide(const float* taps, int count, float* table)
{
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < 4; ++k) table[4 * j + k] = taps[j];
}

void dspIirDf1Table(const float* coeffs, float* table)
{
    const double b0 = coeffs[0], b1 = coeffs[1], b2 = coeffs[2], a1 = coeffs[3], a2 = coeffs[4];
    double h[5];
    sectionImpulse(a1, a2, h);
    auto hAt = [&](int k) { return k >= 0 ? h[k] : 0.0; };
    // x[n-2] and y[n-2] reach only y[n], which gives b2 h(k) and -a2 h(k). y[n-1] reaches y[n]
    // with -a1 and y[n+1] with -a2, and -a1 h(k) - a2 h(k-1) equals h(k+1).
    for (int k = 0; k < 4; ++k) {
        table[0 + k] = float(b2 * hAt(k));
        table[4 + k] = float(b1 * hAt(k) + b2 * hAt(k - 1));
        for (int j = 0; j < 4; ++j) table[8 + 4 * j + k] = float(b0 * hAt(k - j) + b1 * hAt(k - j - 1) + b2 * hAt(k - j - 2));
        table[24 + k] = float(-a2 * hAt(k));
        table[28 + k] = float(hAt(k + 1));
    }
}

void dspIirBiquadNumeratorGroups(const float* coeffs, float* groups) { dspIirFourWide(coeffs, 3, groups); }

void dspIirBiquadRecursionGroups(const float* coeffs, float diagonal, float* groups)
{
    dspIirRecursionTable(coeffs + 3, 2, diagonal, groups);
}

void dspIirBiquadExpandedTaps(const float* coeffs, float* expanded)
{
    const float e[8] = {coeffs[0], coeffs[1], coeffs[2], 0.0f, -coeffs[3], -coeffs[4], 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) expanded[i] = e[i];
}

void dspIirComplexDirectExpandedTaps(const DspComplex32* taps, int order, float* table)
{
    const int n = order;
    const DspComplex32 b0 = taps[0];
    const float first[4] = {b0.re, b0.re, -b0.im, b0.im};
    for (int i = 0; i < 4; ++i) table[i] = first[i];
    const DspComplex32 zero = {0.0f, 0.0f};
    float* g = table + 4;
    // Delay values go in pairs; when N is odd, the last pair's second entries are zero. For
    // example, N = 3 writes 4 + 2*16 floats.
    for (int j = 0; j < n; j += 2, g += 16) {
        const DspComplex32 b1 = taps[j + 1], a1 = taps[n + j + 1];
        const DspComplex32 b2 = j + 2 <= n ? taps[j + 2] : zero, a2 = j + 2 <= n ? taps[n + j + 2] : zero;
        const float block[16] = {b1.re,  b1.re,  b2.re, b2.re, -b1.im, b1.im, -b2.im, b2.im,
                                 -a1.re, -a1.im, -a2.re, -a2.im, a1.im, -a1.re, a2.im,  -a2.re};
        for (int i = 0; i < 16; ++i) g[i] = block[i];
    }
}

void dspIirComplexNumeratorTaps(const DspComplex32* taps, int order, float* table)
{
    for (int j = 0; j <= order; ++j) {
        const DspComplex32 b = taps[j];
        const float g[8] = {b.re, b.re, b.re, b.re, -b.im, b.im, -b.im, b.im};
        for (int i = 0; i < 8; ++i) table[8 * j + i] = g[i];
    }
}

void dspIirComplexRecursionTable(const DspComplex32* taps, int order, float* table)
{
    const int n = order;
    // c_i = -a_i for i = 1..N, 0 beyond.
    auto c = [&](int i) { return i >= 1 && i <= n ? -tapAt(taps, n + i) : Complex{}; };
    std::vector<Complex> h(4);
    for (int m = 0; m < n; ++m) {
        Complex g[4];
        for (int k = 0; k < 4; ++k) {
            g[k] = c(k + m + 1);
            for (int t = 1; t <= k; ++t) g[k] += c(t) * g[k - t];
        }
        // The m = 0 weights are the impulse response h1..h3 that block N stores after the loop.
        if (m == 0) h = {1.0, g[0], g[1], g[2]};
        storePair(g[0], g[1], table + 16 * m);
        storePair(g[2], g[3], table + 16 * m + 8);
    }
    storePair(h[0], h[1], table + 16 * n);
    storePair(h[2], h[3], table + 16 * n + 8);
}

void dspIirComplexBiquadExpandedTaps(const DspComplex32* coeffs, int sections, float* table)
{
    for (int s = 0; s < sections; ++s) {
        const DspComplex32* k = coeffs + 5 * s;
        const DspComplex32 b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
        const float g[20] = {b0.re,  b0.im,  -b0.im, b0.re,  b1.re, b1.im,  b2.re, b2.im,  -b1.im, b1.re,
                             -b2.im, b2.re,  -a1.re, -a1.im, -a2.re, -a2.im, a1.im, -a1.re, a2.im, -a2.re};
        for (int i = 0; i < 20; ++i) table[20 * s + i] = g[i];
    }
}
