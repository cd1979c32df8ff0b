#pragma once
// Double-precision references for the transform tests: a naive DFT, and a radix-2 FFT in double (itself
// checked against the naive DFT) that keeps the large orders O(n log n).

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace zeltest {

using ComplexD = std::complex<double>;

// y[k] = sum_j x[j] exp(sign 2 pi i jk/n).
std::vector<ComplexD> NaiveDft(const std::vector<ComplexD>& x, int sign);
// The same by an iterative radix-2 FFT (n a power of two).
std::vector<ComplexD> ReferenceFft(const std::vector<ComplexD>& x, int sign);

// Random values with real and imaginary parts in [-1, 1), as floats and as the same values in double.
struct ComplexSignal {
    std::vector<float> interleaved;
    std::vector<ComplexD> values;
};
ComplexSignal RandomSignal(size_t n, uint32_t seed);

std::vector<ComplexD> ToComplex(const float* interleaved, size_t n);

// How far actual (interleaved floats) is from scale * expected, relative to the root mean square of the
// expected magnitudes: the root mean square and the largest of the errors.
struct TransformError {
    double rms;
    double max;
};
TransformError CompareTransform(const float* actual, const std::vector<ComplexD>& expected, double scale);

// Within the bounds of a single-precision FFT: rms error 1e-6 and largest error 1e-5 of the signal level.
::testing::AssertionResult CloseToReference(const float* actual, const std::vector<ComplexD>& expected, double scale);

}  // namespace zeltest
