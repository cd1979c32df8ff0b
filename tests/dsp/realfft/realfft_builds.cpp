/*
 * Supplies the real FFT tests with a table of each processor level's real-FFT routines, an owner
 * that creates a spec with one level's create routine and frees it with that level's free routine,
 * and double-precision references. Inputs come from RandomReal. The expected outputs come from
 * RealSpectrum, laid out by Packed or Ordered, or from RealInverse for inverse results.
 * CloseToReal then compares a build's float output with them.
 */
#include "tests/dsp/realfft/realfft_builds.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace zeltest {

namespace {

// Pastes the level suffix onto each routine's name; the names must appear in the same order as
// RealFftBuild's fields.
#define DSP_REAL_FFT_BUILD(level)                                                                                        \
    RealFftBuild                                                                                                         \
    {                                                                                                                    \
        dspRealFftCreate_##level, dspRealFftFree_##level, dspRealFftGetBufferSize_##level, dspRealFftFwd_##level,         \
            dspRealFftInv_##level, dspRealFftFwdOrdered_##level, dspRealFftInvOrdered_##level,                           \
            dspRealFftMulSpectrum_##level, dspRealFftSize_##level, dspRealFftInit_##level,                               \
            dspRealFftBuildRecombFwd_##level, dspRealFftBuildRecombInv_##level, dspRealFftRecombineFwd_##level,          \
            dspRealFftRecombineInv_##level                                                                               \
    }

// Indexed by DspProcessorLevel, so the entries must follow the enum's order from Generic to Avx.
const RealFftBuild kRealFftBuilds[dspLevelCount] = {DSP_REAL_FFT_BUILD(Generic), DSP_REAL_FFT_BUILD(Sse2),  DSP_REAL_FFT_BUILD(Sse3),
                                             DSP_REAL_FFT_BUILD(Ssse3),   DSP_REAL_FFT_BUILD(Sse41), DSP_REAL_FFT_BUILD(Avx)};

}  // namespace

// There is no bounds check: level must lie in [0, dspLevelCount).
const RealFftBuild& RealFftAt(DspProcessorLevel level) { return kRealFftBuilds[level]; }

RealFftSpecHolder::RealFftSpecHolder(DspProcessorLevel level, int order, int flag, int hint) : build_(RealFftAt(level))
{
    // A failed create is a non-fatal expectation, so the test goes on; the destructor frees only a
    // non-null spec.
    EXPECT_EQ(build_.create(&spec_, order, flag, hint), dspOk) << "order " << order << " flag " << flag;
}

RealFftSpecHolder::~RealFftSpecHolder()
{
    if (spec_) build_.free(spec_);
}

std::vector<float> RandomReal(size_t n, uint32_t seed)
{
    // A fixed seed makes the same seed give the same samples in every run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    return x;
}

std::vector<ComplexD> RealSpectrum(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<float> interleaved(2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) interleaved[2 * i] = x[i];
    // The naive sum while it is affordable, the reference FFT (checked against it) above.
    std::vector<ComplexD> full = n <= 1024 ? NaiveDft(ToComplex(interleaved.data(), n), -1) : ReferenceFft(interleaved.data(), n, -1);
    // Only bins 0 to N/2 are kept; the rest are conjugates. For N = 8 this leaves 5 bins.
    full.resize(n / 2 + 1);
    return full;
}

std::vector<double> RealInverse(const std::vector<float>& packed)
{
    const size_t n = packed.size();
    if (n == 1) return {packed[0]};
    // The full Hermitian spectrum, then the exponent +1 transform; its imaginary parts vanish.
    std::vector<float> full(2 * n, 0.0f);
    // packed[1] is X(N/2)'s real part and goes to bin N/2, whose real slot is index n. For N = 8
    // that is full[8].
    full[0] = packed[0];
    full[n] = packed[1];
    // Bin k takes the packed pair and bin N - k takes its conjugate. For N = 2 the loop is empty.
    for (size_t k = 1; k < n / 2; ++k) {
        full[2 * k] = full[2 * (n - k)] = packed[2 * k];
        full[2 * k + 1] = packed[2 * k + 1];
        full[2 * (n - k) + 1] = -packed[2 * k + 1];
    }
    const std::vector<ComplexD> y = ReferenceFft(full.data(), n, +1);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = y[i].real();
    return out;
}

std::vector<double> Packed(const std::vector<ComplexD>& spectrum, size_t n)
{
    if (n == 1) return {spectrum[0].real()};
    std::vector<double> out(n);
    out[0] = spectrum[0].real();
    // The packed layout is X(0) real, X(N/2) real, then the real/imaginary pairs of bins 1 to N/2
    // - 1. For N = 2 that is just [X0, X1].
    out[1] = spectrum[n / 2].real();
    for (size_t k = 1; k < n / 2; ++k) {
        out[2 * k] = spectrum[k].real();
        out[2 * k + 1] = spectrum[k].imag();
    }
    return out;
}

std::vector<double> Ordered(const std::vector<ComplexD>& spectrum, size_t n)
{
    std::vector<double> out = Packed(spectrum, n);
    // This moves the Nyquist value to the end. For N = 4, [X0, X2, re1, im1] becomes [X0, re1,
    // im1, X2]. N of 1 or 2 is already in that order.
    if (n > 2) {
        const double nyquist = out[1];
        out.erase(out.begin() + 1);
        out.push_back(nyquist);
    }
    return out;
}

::testing::AssertionResult CloseToReal(const std::vector<float>& actual, const std::vector<double>& expected, double scale)
{
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    double level = 0, sum = 0, largest = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const double e = expected[i] * scale, err = (actual[i] - e) * (actual[i] - e);
        level += e * e;
        sum += err;
        largest = std::max(largest, err);
    }
    const double count = static_cast<double>(actual.size());
    // The errors are measured relative to the RMS of the scaled expected values; when those are
    // all zero, the error is taken as absolute.
    const double rmsLevel = level > 0 ? std::sqrt(level / count) : 1.0;
    const double rms = std::sqrt(sum / count) / rmsLevel, max = std::sqrt(largest) / rmsLevel;
    if (std::isfinite(rms) && rms <= 1e-6 && max <= 1e-5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative error rms " << rms << ", largest " << max << " (n " << actual.size() << ")";
}

}  // namespace zeltest
