#pragma once
// Double-precision references for the transform tests: a naive DFT, and a radix-2 FFT in double (itself
// checked against the naive DFT) that keeps the large orders O(n log n).

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

namespace zeltest {

using ComplexD = std::complex<double>;

// y[k] = sum_j x[j] exp(sign 2 pi i jk/n).
std::vector<ComplexD> NaiveDft(const std::vector<ComplexD>& x, int sign);
// The same by an iterative radix-2 FFT of n interleaved floats (n a power of two).
std::vector<ComplexD> ReferenceFft(const float* interleaved, size_t n, int sign);

std::vector<ComplexD> ToComplex(const float* interleaved, size_t n);

// The scale flags of the FFT and DFT specs, and the factor a flag applies to a direction of length n.
inline constexpr int kScaleFlags[4] = {8, 1, 2, 4};
double ScaleOfFlag(int flag, bool forward, size_t n);

// n complex values with real and imaginary parts in [-1, 1), interleaved.
std::vector<float> RandomSignal(size_t n, uint32_t seed);

// Within the bounds of a single-precision FFT: the root mean square of the errors at most 1e-6, the
// largest at most 1e-5, both relative to the root mean square of scale * expected. `mirrored` reads
// expected[(n - k) mod n] for value k: the exponent -1 transform from the exponent +1 one.
::testing::AssertionResult CloseToReference(const float* actual, const std::vector<ComplexD>& expected, double scale,
                                            bool mirrored = false);
// The same against n interleaved floats (a transform and its inverse against the input).
::testing::AssertionResult CloseToSignal(const float* actual, const std::vector<float>& expected, double scale);

}  // namespace zeltest
