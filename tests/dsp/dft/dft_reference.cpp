#include "tests/dsp/dft/dft_reference.h"

#include <cmath>
#include <numbers>

namespace zeltest {

namespace {

struct Recursion {
    const std::vector<ComplexD>& roots;  // exp(sign 2 pi i e/N), e < N
    size_t N;

    // The transform of the n values x[0], x[stride], ... into y[0 .. n - 1]; w_n = roots[N/n].
    void run(const ComplexD* x, size_t stride, size_t n, ComplexD* y) const
    {
        const size_t step = N / n;
        size_t p = 2;
        while (p * p <= n && n % p != 0) ++p;
        if (p * p > n) p = n;
        if (p == n) {
            for (size_t k = 0; k < n; ++k) {
                ComplexD sum = 0;
                for (size_t j = 0; j < n; ++j) sum += x[j * stride] * roots[(j * k % n) * step];
                y[k] = sum;
            }
            return;
        }
        const size_t m = n / p;
        std::vector<ComplexD> parts(n);
        for (size_t r = 0; r < p; ++r) run(x + r * stride, stride * p, m, parts.data() + r * m);
        for (size_t k = 0; k < n; ++k) {
            ComplexD sum = 0;
            for (size_t r = 0; r < p; ++r) sum += parts[r * m + k % m] * roots[(r * k % n) * step];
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
    Recursion{roots, n}.run(x.data(), 1, n, y.data());
    return y;
}

}  // namespace zeltest
