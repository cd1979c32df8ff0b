#include "tests/dsp/dft/dft_reference.h"

#include <cmath>
#include <utility>
#include <numbers>

namespace zeltest {

namespace {

constexpr size_t kNaiveUpTo = 64;

// a b on the parts: std::complex's product guards infinities at a cost.
inline ComplexD Times(ComplexD a, ComplexD b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In place, the radix-2 transform of v (a power-of-two length) with exponent sign.
void PowerOfTwo(std::vector<ComplexD>& v, int sign)
{
    const size_t n = v.size();
    for (size_t i = 0, r = 0; i < n; ++i) {
        if (i < r) std::swap(v[i], v[r]);
        size_t bit = n >> 1;
        while (bit && (r & bit)) r ^= bit, bit >>= 1;
        r |= bit;
    }
    std::vector<ComplexD> w(n / 2);
    for (size_t k = 0; k < n / 2; ++k) w[k] = std::polar(1.0, sign * 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    for (size_t half = 1, step = n / 2; half < n; half *= 2, step /= 2)
        for (size_t block = 0; block < n; block += 2 * half)
            for (size_t k = 0; k < half; ++k) {
                const ComplexD a = v[block + k], b = Times(v[block + k + half], w[k * step]);
                v[block + k] = a + b;
                v[block + k + half] = a - b;
            }
}

// y[k] = sum_j x[j stride] exp(sign 2 pi i jk/n) as c[k] sum_j (c[j] x_j) conj(c[k - j]) with the chirp
// c[k] = exp(sign pi i k^2/n), the convolution circular over a power of two of at least 2n - 1.
void Chirp(const ComplexD* x, size_t stride, size_t n, int sign, ComplexD* y)
{
    size_t m = 1;
    while (m < 2 * n - 1) m *= 2;
    std::vector<ComplexD> c(n), a(m), b(m);
    for (size_t k = 0; k < n; ++k)
        c[k] = std::polar(1.0, sign * std::numbers::pi * static_cast<double>(k * k % (2 * n)) / static_cast<double>(n));
    for (size_t k = 0; k < n; ++k) {
        a[k] = Times(c[k], x[k * stride]);
        b[k] = std::conj(c[k]);
        if (k > 0) b[m - k] = b[k];
    }
    PowerOfTwo(a, -1);
    PowerOfTwo(b, -1);
    for (size_t k = 0; k < m; ++k) a[k] = Times(a[k], b[k]) / static_cast<double>(m);
    PowerOfTwo(a, 1);
    for (size_t k = 0; k < n; ++k) y[k] = Times(c[k], a[k]);
}

struct Recursion {
    const std::vector<ComplexD>& roots;  // exp(sign 2 pi i e/N), e < N
    size_t N;
    int sign;

    // The transform of the n values x[0], x[stride], ... into y[0 .. n - 1]; w_n = roots[N/n].
    void run(const ComplexD* x, size_t stride, size_t n, ComplexD* y) const
    {
        const size_t step = N / n;
        size_t p = 2;
        while (p * p <= n && n % p != 0) ++p;
        if (p * p > n) p = n;
        if (p == n && n > kNaiveUpTo) {
            Chirp(x, stride, n, sign, y);
            return;
        }
        if (p == n) {
            for (size_t k = 0; k < n; ++k) {
                ComplexD sum = 0;
                for (size_t j = 0; j < n; ++j) sum += Times(x[j * stride], roots[(j * k % n) * step]);
                y[k] = sum;
            }
            return;
        }
        const size_t m = n / p;
        std::vector<ComplexD> parts(n);
        for (size_t r = 0; r < p; ++r) run(x + r * stride, stride * p, m, parts.data() + r * m);
        for (size_t k = 0; k < n; ++k) {
            ComplexD sum = 0;
            for (size_t r = 0; r < p; ++r) sum += Times(parts[r * m + k % m], roots[(r * k % n) * step]);
            y[k] = sum;
        }
    }
};

}  // namespace

std::vector<ComplexD> ReferenceDft(const float* interleaved, size_t n, int sign)
{
    const std::vector<ComplexD> x = ToComplex(interleaved, n);
    std::vector<ComplexD> roots(n), y(n);
    for (size_t e = 0; e < n; ++e) {
        const double angle = sign * 2 * std::numbers::pi * static_cast<double>(e) / static_cast<double>(n);
        roots[e] = ComplexD(std::cos(angle), std::sin(angle));
    }
    Recursion{roots, n, sign}.run(x.data(), 1, n, y.data());
    return y;
}

}  // namespace zeltest
