#pragma once
// A double-precision DFT of any length for the DFT tests: mixed radix by the smallest prime factor; a
// prime by the naive sum up to 64, above by a chirp convolution through power-of-two FFTs, so every
// length costs O(n log n). Checked against the naive DFT.

#include <vector>

#include "tests/dsp/fft/fft_reference.h"

namespace zeltest {

// y[k] = sum_j x[j] exp(sign 2 pi i jk/n) of n interleaved floats.
std::vector<ComplexD> ReferenceDft(const float* interleaved, size_t n, int sign);

}  // namespace zeltest
