/*
 * Double-precision reference transforms and tolerance checks for the FFT tests. NaiveDft sums the
 * definition directly in O(n²), and ReferenceFft runs an iterative radix-2 transform after a
 * bit-reversed load. ToComplex and RandomComplexSignal supply inputs in the interleaved float
 * layout. CloseToReference and CloseToSignal both go through Close, which scales the expected
 * values and judges the RMS and the largest error against the RMS level of the expected data.
 */
#include "tests/dsp/fft/fft_reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace zeltest {

std::vector<ComplexD> NaiveDft(const std::vector<ComplexD>& x, int sign)
{
    const size_t n = x.size();
    std::vector<ComplexD> y(n);
    for (size_t k = 0; k < n; ++k) {
        ComplexD sum = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j·k modulo n keeps the angle in [0, 2π), so cos and sin are never given
            // large arguments. A positive sign gives exp(+2πi jk/n).
            const double angle = sign * 2 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            sum += x[j] * ComplexD(std::cos(angle), std::sin(angle));
        }
        y[k] = sum;
    }
    return y;
}

std::vector<ComplexD> ReferenceFft(const float* interleaved, size_t n, int sign)
{
    // Plain arithmetic on the parts (std::complex's product guards infinities at a cost), in place in
    // the result, whose values are pairs of doubles.
    std::vector<ComplexD> y(n);
    double* v = reinterpret_cast<double*>(y.data());
    for (size_t i = 0, r = 0; i < n; ++i) {
        v[2 * r] = interleaved[2 * i];
        v[2 * r + 1] = interleaved[2 * i + 1];
        // r is i with its bits reversed: add one at the top bit and carry downwards.
        size_t bit = n >> 1;
        while (bit && (r & bit)) r ^= bit, bit >>= 1;
        r |= bit;
    }
    // Holds n/2 twiddles as cosine and sine pairs; twiddle k is at w[2k] and w[2k + 1].
    std::vector<double> w(n);
    for (size_t k = 0; k < n / 2; ++k) {
        const double angle = sign * 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        w[2 * k] = std::cos(angle);
        w[2 * k + 1] = std::sin(angle);
    }
    for (size_t half = 1; half < n; half *= 2) {
        // Stage twiddle k is table entry k·stride. For n = 8 and half = 2 the stride is 2, so k =
        // 1 uses the angle of 2 of 8.
        const size_t stride = n / (2 * half);
        for (size_t block = 0; block < n; block += 2 * half)
            for (size_t k = 0; k < half; ++k) {
                double* a = v + 2 * (block + k);
                double* b = a + 2 * half;
                const double cr = w[2 * k * stride], ci = w[2 * k * stride + 1];
                // The complex product b·w written out in real and imaginary parts.
                const double br = b[0] * cr - b[1] * ci, bi = b[0] * ci + b[1] * cr;
                b[0] = a[0] - br;
                b[1] = a[1] - bi;
                a[0] += br;
                a[1] += bi;
            }
    }
    return y;
}

std::vector<ComplexD> ToComplex(const float* interleaved, size_t n)
{
    std::vector<ComplexD> out(n);
    for (size_t k = 0; k < n; ++k) out[k] = ComplexD(interleaved[2 * k], interleaved[2 * k + 1]);
    return out;
}

double ScaleOfFlag(int flag, bool forward, size_t n)
{
    // Flag 4 scales both directions by 1/√n. Flag 1 scales only the inverse, flag 2 only the
    // forward, and any other flag scales neither.
    switch (flag) {
    case 4: return 1.0 / std::sqrt(static_cast<double>(n));
    case 1: return forward ? 1.0 : 1.0 / static_cast<double>(n);
    case 2: return forward ? 1.0 / static_cast<double>(n) : 1.0;
    default: return 1.0;
    }
}

std::vector<float> RandomComplexSignal(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(2 * n);
    for (float& v : x) v = dist(rng);
    return x;
}

namespace {

template <class Expected>
::testing::AssertionResult Close(const float* actual, size_t n, double scale, Expected expected)
{
    double level = 0, sum = 0, largest = 0;
    for (size_t k = 0; k < n; ++k) {
        const ComplexD e = expected(k) * scale;
        const double dr = actual[2 * k] - e.real(), di = actual[2 * k + 1] - e.imag();
        const double err = dr * dr + di * di;
        level += std::norm(e);
        sum += err;
        largest = std::max(largest, err);
    }
    const double count = static_cast<double>(n);
    // An all-zero expectation uses level 1, so the errors are then judged in absolute terms.
    const double rmsLevel = level > 0 ? std::sqrt(level / count) : 1.0;
    const double rms = std::sqrt(sum / count) / rmsLevel, max = std::sqrt(largest) / rmsLevel;
    // Passes when the relative RMS error is at most 1e-6 and the largest relative error at most
    // 1e-5.
    if (std::isfinite(rms) && rms <= 1e-6 && max <= 1e-5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative error rms " << rms << ", largest " << max << " (n " << n << ")";
}

}  // namespace

::testing::AssertionResult CloseToReference(const float* actual, const std::vector<ComplexD>& expected, double scale, bool mirrored)
{
    const size_t n = expected.size();
    // Mirroring maps k to (n - k) % n, so k = 0 stays at 0 and k = 1 reads element n - 1.
    return Close(actual, n, scale, [&](size_t k) { return expected[mirrored ? (n - k) % n : k]; });
}

::testing::AssertionResult CloseToSignal(const float* actual, const std::vector<float>& expected, double scale)
{
    // expected holds interleaved floats, so there are half as many complex values.
    return Close(actual, expected.size() / 2, scale, [&](size_t k) { return ComplexD(expected[2 * k], expected[2 * k + 1]); });
}

std::string OrderRangeName(const ::testing::TestParamInfo<OrderRange>& info)
{
    // A range from 5 to 9 is named "Orders5to9".
    return "Orders" + std::to_string(info.param.first) + "to" + std::to_string(info.param.last);
}

bool ComplexFftBitsAsLevel2(DspProcessorLevel level, int order)
{
    // True at SSE3 and above for any order. At SSE2 it holds for orders up to 5 and even orders up
    // to 14: order 8 is true, orders 7 and 16 are false.
    return level >= dspLevelSse3 || (level == dspLevelSse2 && (order <= 5 || (order % 2 == 0 && order <= 14)));
}

}  // namespace zeltest
