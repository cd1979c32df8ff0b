#pragma once
// Double-precision references for the transform tests: a naive DFT, and a radix-2 FFT in double (itself
// checked against the naive DFT) that keeps the large orders O(n log n).

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processor.h"

namespace zeltest {

using ComplexD = std::complex<double>;

// y[k] = sum_j x[j] exp(sign 2 pi i jk/n).
std::vector<ComplexD> NaiveDft(const std::vector<ComplexD>& x, int sign);
// The same by an iterative radix-2 FFT of n interleaved floats (n a power of two).
std::vector<ComplexD> ReferenceFft(const float* interleaved, size_t n, int sign);

std::vector<ComplexD> ToComplex(const float* interleaved, size_t n);

// n complex values with real and imaginary parts in [-1, 1), interleaved.
std::vector<float> RandomSignal(size_t n, uint32_t seed);

// Within the bounds of a single-precision FFT: the root mean square of the errors at most 1e-6, the
// largest at most 1e-5, both relative to the root mean square of scale * expected. `mirrored` reads
// expected[(n - k) mod n] for value k: the exponent -1 transform from the exponent +1 one.
::testing::AssertionResult CloseToReference(const float* actual, const std::vector<ComplexD>& expected, double scale,
                                            bool mirrored = false);
// The same against n interleaved floats (a transform and its inverse against the input).
::testing::AssertionResult CloseToSignal(const float* actual, const std::vector<float>& expected, double scale);

// Orders first to last of a transform test parameterised by order, named "Orders<first>to<last>".
struct OrderRange {
    int first, last;
};
std::string OrderRangeName(const ::testing::TestParamInfo<OrderRange>& info);

// Whether the complex FFT of an order gives the same bits at `level` as at level 2: levels 2 to 5 run the
// same arithmetic at every order, level 1 where its plan is theirs (the codelets and the even mid-size
// orders), the generic build nowhere.
bool ComplexFftBitsAsLevel2(DspProcessorLevel level, int order);

}  // namespace zeltest
