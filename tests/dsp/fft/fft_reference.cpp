#include "tests/dsp/fft/fft_reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zeltest {

std::vector<ComplexD> NaiveDft(const std::vector<ComplexD>& x, int sign)
{
    const size_t n = x.size();
    std::vector<ComplexD> y(n);
    for (size_t k = 0; k < n; ++k) {
        ComplexD sum = 0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = sign * 2 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            sum += x[j] * ComplexD(std::cos(angle), std::sin(angle));
        }
        y[k] = sum;
    }
    return y;
}

std::vector<ComplexD> ReferenceFft(const std::vector<ComplexD>& x, int sign)
{
    // Plain arithmetic on parts (std::complex's product guards infinities at a cost).
    const size_t n = x.size();
    std::vector<double> re(n), im(n);
    for (size_t i = 0, r = 0; i < n; ++i) {
        re[r] = x[i].real();
        im[r] = x[i].imag();
        // r is i with its bits reversed: add one at the top bit and carry downwards.
        size_t bit = n >> 1;
        while (bit && (r & bit)) r ^= bit, bit >>= 1;
        r |= bit;
    }
    std::vector<double> wr(n / 2), wi(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        const double angle = sign * 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        wr[k] = std::cos(angle);
        wi[k] = std::sin(angle);
    }
    for (size_t half = 1; half < n; half *= 2) {
        const size_t stride = n / (2 * half);
        for (size_t block = 0; block < n; block += 2 * half)
            for (size_t k = 0; k < half; ++k) {
                const size_t a = block + k, b = a + half;
                const double cr = wr[k * stride], ci = wi[k * stride];
                const double br = re[b] * cr - im[b] * ci, bi = re[b] * ci + im[b] * cr;
                re[b] = re[a] - br;
                im[b] = im[a] - bi;
                re[a] += br;
                im[a] += bi;
            }
    }
    std::vector<ComplexD> y(n);
    for (size_t k = 0; k < n; ++k) y[k] = ComplexD(re[k], im[k]);
    return y;
}

ComplexSignal RandomSignal(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    ComplexSignal s;
    s.interleaved.resize(2 * n);
    s.values.resize(n);
    for (size_t k = 0; k < n; ++k) {
        s.interleaved[2 * k] = dist(rng);
        s.interleaved[2 * k + 1] = dist(rng);
        s.values[k] = ComplexD(s.interleaved[2 * k], s.interleaved[2 * k + 1]);
    }
    return s;
}

std::vector<ComplexD> ToComplex(const float* interleaved, size_t n)
{
    std::vector<ComplexD> out(n);
    for (size_t k = 0; k < n; ++k) out[k] = ComplexD(interleaved[2 * k], interleaved[2 * k + 1]);
    return out;
}

TransformError CompareTransform(const float* actual, const std::vector<ComplexD>& expected, double scale)
{
    double level = 0, sum = 0, largest = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        const double er = expected[k].real() * scale, ei = expected[k].imag() * scale;
        const double dr = actual[2 * k] - er, di = actual[2 * k + 1] - ei;
        const double err = dr * dr + di * di;
        level += er * er + ei * ei;
        sum += err;
        largest = std::max(largest, err);
    }
    const double count = static_cast<double>(expected.size());
    const double rmsLevel = std::sqrt(level / count);
    if (rmsLevel == 0) return {std::sqrt(sum), std::sqrt(largest)};
    return {std::sqrt(sum / count) / rmsLevel, std::sqrt(largest) / rmsLevel};
}

::testing::AssertionResult CloseToReference(const float* actual, const std::vector<ComplexD>& expected, double scale)
{
    const TransformError e = CompareTransform(actual, expected, scale);
    if (std::isfinite(e.rms) && e.rms <= 1e-6 && e.max <= 1e-5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative error rms " << e.rms << ", largest " << e.max << " (n "
                                         << expected.size() << ")";
}

}  // namespace zeltest
