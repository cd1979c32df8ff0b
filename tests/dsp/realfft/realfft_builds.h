#pragma once
// The real FFT's builds of one level (it has no dispatch entries), and double-precision references of
// its spectra.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/realfft/realfft.h"
#include "dsp/realfft/realfft_recombine.h"
#include "tests/dsp/fft/fft_reference.h"

namespace zeltest {

struct RealFftBuild {
    DspStatus (*create)(DspRealFftSpec**, int, int, int);
    DspStatus (*free)(DspRealFftSpec*);
    DspStatus (*getBufferSize)(const DspRealFftSpec*, int*);
    DspStatus (*fwd)(const float*, float*, const DspRealFftSpec*, uint8_t*);
    DspStatus (*inv)(const float*, float*, const DspRealFftSpec*, uint8_t*);
    DspStatus (*fwdOrdered)(const float*, float*, const DspRealFftSpec*, uint8_t*);
    DspStatus (*invOrdered)(const float*, float*, const DspRealFftSpec*, uint8_t*);
    DspStatus (*mulSpectrum)(const float*, float*, int);
    DspStatus (*size)(int, int, int, int*, int*, int*);
    DspStatus (*init)(DspRealFftSpec**, int, int, int, uint8_t*, uint8_t*);
    uint8_t* (*buildRecombFwd)(int, const float*, int, float*);
    uint8_t* (*buildRecombInv)(int, const float*, int, float*);
    void (*recombineFwd)(float*, int, int, const float*);
    void (*recombineInv)(const float*, float*, int, int, const float*);
};

const RealFftBuild& RealFftAt(DspProcessorLevel level);

// A spec of one level, freed at the end of the scope.
class RealFftSpecHolder {
public:
    RealFftSpecHolder(DspProcessorLevel level, int order, int flag, int hint = 0);
    ~RealFftSpecHolder();
    RealFftSpecHolder(const RealFftSpecHolder&) = delete;
    RealFftSpecHolder& operator=(const RealFftSpecHolder&) = delete;
    DspRealFftSpec* get() const { return spec_; }
    DspRealFftSpec* operator->() const { return spec_; }

private:
    const RealFftBuild& build_;
    DspRealFftSpec* spec_ = nullptr;
};

// N real values in [-1, 1).
std::vector<float> RandomReal(size_t n, uint32_t seed);

// X(0) .. X(N/2) of N real samples, sum x(n) exp(-2 pi i kn/N), in double precision.
std::vector<ComplexD> RealSpectrum(const std::vector<float>& x);
// The N real samples sum over all N bins of X(k) exp(+2 pi i kn/N) of a packed spectrum, the bins
// above N/2 conjugates, in double precision.
std::vector<double> RealInverse(const std::vector<float>& packed);

// The spectrum X(0) .. X(N/2) as the N floats' values of each layout.
std::vector<double> Packed(const std::vector<ComplexD>& spectrum, size_t n);
std::vector<double> Ordered(const std::vector<ComplexD>& spectrum, size_t n);

// Single-precision accuracy: root mean square error at most 1e-6 and largest error at most 1e-5 of the
// root mean square of scale * expected.
::testing::AssertionResult CloseToReal(const std::vector<float>& actual, const std::vector<double>& expected, double scale);

}  // namespace zeltest
