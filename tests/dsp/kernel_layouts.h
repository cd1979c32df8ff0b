#pragma once
// Checks of the SSE-only kernels: the builds of one kernel as a table by level, run at every SSE level
// this machine supports, over random lengths and byte offsets with guard bytes around the destination.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

namespace zeltest {

// Equal bits, or both NaN for floating-point elements (a NaN's payload is not part of a result).
template <class T>
bool SameElement(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) && std::isnan(b)) return true;
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    } else {
        return a == b;
    }
}

template <class T>
::testing::AssertionResult SameElements(const std::vector<T>& actual, const std::vector<T>& expected)
{
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < actual.size(); ++i) {
        if (!SameElement(actual[i], expected[i])) {
            auto show = [](T v) {
                if constexpr (std::is_floating_point_v<T>) return static_cast<double>(v);
                else return static_cast<long long>(v);
            };
            return ::testing::AssertionFailure() << "element " << i << " of " << actual.size() << ": " << show(actual[i])
                                                 << " instead of " << show(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// For each SSE level and `trials` random (length 1 to 200, source and destination byte offsets 0 to 15,
// start in the pool): copies the elements into a guarded source, calls run(level, src, dst, len), and
// checks that dst holds expected(source element) element by element and that no byte around it moved.
// With inPlace, src and dst are the same array. Levels below lowest are left out (kernels that exist
// from level 2 on).
template <class S, class D, class Run, class Expected>
void CheckElementwise(const std::vector<S>& pool, Run run, Expected expected, bool inPlace = false, int trials = 400,
                      DspProcessorLevel lowest = dspLevelSse2)
{
    std::mt19937 rng(4242);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        if (level < lowest) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (int t = 0; t < trials; ++t) {
            const size_t len = 1 + rng() % 200;
            const size_t start = rng() % (pool.size() - len + 1);
            const size_t srcOffset = rng() % 16, dstOffset = rng() % 16;
            GuardedBuffer src(len * sizeof(S), srcOffset), dst(len * sizeof(D), dstOffset);
            src.Load(pool.data() + start, len * sizeof(S));
            if (inPlace) {
                dst.Load(pool.data() + start, len * sizeof(S));
                run(level, reinterpret_cast<const S*>(dst.data()), dst.as<D>(), static_cast<int>(len));
            } else {
                run(level, reinterpret_cast<const S*>(src.data()), dst.as<D>(), static_cast<int>(len));
            }
            ASSERT_TRUE(dst.GuardsIntact()) << "len " << len << " offsets " << srcOffset << ", " << dstOffset;
            ASSERT_TRUE(src.GuardsIntact());
            std::vector<D> want(len);
            for (size_t i = 0; i < len; ++i) want[i] = expected(pool[start + i]);
            ASSERT_TRUE(SameElements(dst.Read<D>(len), want)) << "len " << len << " offsets " << srcOffset << ", "
                                                              << dstOffset;
        }
    }
}

// Random values of an integer type over its whole range, with its extremes and zero among them.
template <class T>
std::vector<T> RandomIntegers(size_t n, std::mt19937& rng)
{
    std::vector<T> out(n);
    std::uniform_int_distribution<long long> dist(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    for (T& v : out) v = static_cast<T>(dist(rng));
    const T specials[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(-1)};
    for (size_t i = 0; i < std::size(specials) && 7 * i < n; ++i) out[7 * i] = specials[i];
    return out;
}

}  // namespace zeltest
