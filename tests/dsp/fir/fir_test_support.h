#pragma once
// Shared pieces of the FIR tests: states freed at the end of a scope, the double-precision references
// (direct convolution, and upsample-filter-decimate for multirate states) with the rounding bounds a
// single-precision result must meet, and input arrays that end at an inaccessible page.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "dsp/fir/fir.h"
#include "dsp/processor.h"
#include "tests/dsp/realfft/realfft_builds.h"  // RandomReal

namespace zeltest {

// A state made by dspFirMultirateCreate at the active level, freed at the end of the scope.
class FirState {
public:
    FirState(const std::vector<float>& taps, int up, int upPhase, int down, int downPhase, const float* delay = nullptr);
    ~FirState();
    FirState(const FirState&) = delete;
    FirState& operator=(const FirState&) = delete;
    DspFirState* get() const { return state_; }
    DspFirState* operator->() const { return state_; }

private:
    DspFirState* state_ = nullptr;
};

// A filter's expected outputs: the double-precision value and the sum of the magnitudes of its products.
struct FirExpected {
    std::vector<double> value, magnitude;
};

// The multirate filter by its definition: the stream (history, oldest first, then the input) spread on a
// grid of up points per sample with the sample at rU + upPhase, filtered by the taps, and read at nD +
// downPhase for the first `outputs` n; r = 0 is the first input sample.
FirExpected UpFirDown(const std::vector<float>& taps, int up, int upPhase, int down, int downPhase,
                      const std::vector<float>& history, const std::vector<float>& input, size_t outputs);
// Single rate: y[i] = sum_k h[k] x[i - k] over history (oldest first) and input.
FirExpected Convolve(const std::vector<float>& taps, const std::vector<float>& history, const std::vector<float>& input);

// Within single-precision rounding of a sum of at most `terms` products: |error| <= (terms + 2) 2^-24 of the
// sum of the magnitudes of the products (the bound of any order of summation in float).
::testing::AssertionResult WithinSumRounding(const std::vector<float>& actual, const FirExpected& expected, int terms);
// Within the rounding of an FFT-block convolution of n points, whose errors spread over the whole block:
// |error| <= 2 log2(n) 2^-24 of the largest sum of magnitudes among the outputs.
::testing::AssertionResult WithinFftRounding(const std::vector<float>& actual, const FirExpected& expected, int n);

// A low-pass prototype of L taps (windowed sinc at the given cut-off, a fraction of the sample rate).
std::vector<float> LowPassTaps(int L, double cutoff);

// n floats whose last one ends where an inaccessible page begins, so a read or write past them faults.
class PageEndFloats {
public:
    explicit PageEndFloats(size_t n);
    ~PageEndFloats();
    PageEndFloats(const PageEndFloats&) = delete;
    PageEndFloats& operator=(const PageEndFloats&) = delete;
    float* data() const { return data_; }
    void Load(const std::vector<float>& values);

private:
    uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
    float* data_ = nullptr;
};

// Outputs by level: those of levels first to last that this machine ran give the same bits.
void ExpectLevelsAgree(const std::map<DspProcessorLevel, std::vector<float>>& outputs, DspProcessorLevel first,
                       DspProcessorLevel last);

// The first count outputs (whole cycles) of a mode-1 state over a buffer of its P history samples and the
// input, walking its tables. In float, in the kernels' order (per lane, runs of four vectors add ((p0 + p1)
// + (p2 + p3)); a remainder of one, two or three adds p, (p + p'), or gives (s + p) + (p' + p'')); or in
// double, each output rounded once.
std::vector<float> ModeOneOutputs(const DspFirState& s, const float* buffer, int count, bool inDouble);

// The outputs of a multirate state for a stream cut into calls of the given numbers of blocks.
std::vector<float> FilterInCalls(DspFirState* state, const std::vector<float>& input, const std::vector<int>& blocks);

}  // namespace zeltest
