#pragma once
// Double-precision references for the transform tests: a naive DFT, and a radix-2 FFT in double (itself
// checked against the naive DFT) that keeps the large orders O(n log n).

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dsp/processor.h"
#include "tests/dsp/dsp_levels.h"

namespace zeltest {

using ComplexD = std::complex<double>;

// y[k] = sum_j x[j] exp(sign 2 pi i jk/n).
std::vector<ComplexD> NaiveDft(const std::vector<ComplexD>& x, int sign);
// The same by an iterative radix-2 FFT of n interleaved floats (n a power of two).
std::vector<ComplexD> ReferenceFft(const float* interleaved, size_t n, int sign);

std::vector<ComplexD> ToComplex(const float* interleaved, size_t n);

// i with its low `bits` bits in reverse order.
inline size_t ReverseBits(size_t i, int bits)
{
    size_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    return r;
}

// The scale flags of the FFT and DFT specs, and the factor a flag applies to a direction of length n.
inline constexpr int kScaleFlags[4] = {8, 1, 2, 4};
double ScaleOfFlag(int flag, bool forward, size_t n);

// n complex values with real and imaginary parts in [-1, 1), interleaved.
std::vector<float> RandomComplexSignal(size_t n, uint32_t seed);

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

// One order of a transform test: check(level, flag, result) at every level this machine supports, for
// every scale flag up to order allFlagsUpTo and above it for one flag an order (the same at every level,
// so that the orders above still cover every flag); then agree(result, resultAtLevel2, what) at each
// level whose complex FFT of complexOrder gives the bits of level 2.
template <class Result, class Check, class Agree>
void ForFlagsAtEveryLevel(int order, int allFlagsUpTo, int complexOrder, Check&& check, Agree&& agree)
{
    std::vector<int> flags(std::begin(kScaleFlags), std::end(kScaleFlags));
    if (order > allFlagsUpTo) flags = {kScaleFlags[order % 4]};
    std::map<int, std::map<DspProcessorLevel, Result>> results;  // by flag, by level
    forEachDspLevel([&](DspProcessorLevel level) {
        for (int flag : flags) {
            SCOPED_TRACE("flag " + std::to_string(flag));
            check(level, flag, results[flag][level]);
        }
    });
    for (auto& [flag, byLevel] : results) {
        const auto base = byLevel.find(dspLevelSse3);
        if (base == byLevel.end()) continue;
        for (auto& [level, r] : byLevel)
            if (ComplexFftBitsAsLevel2(level, complexOrder))
                agree(r, base->second, std::string(DspLevelName(level)) + ", flag " + std::to_string(flag));
    }
}

}  // namespace zeltest
