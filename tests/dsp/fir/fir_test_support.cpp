/*
 * These are the FIR test helpers: a wrapper that frees a multirate state at the end of a scope,
 * double-precision references, rounding checks, a windowed-sinc tap maker, a buffer that ends at a
 * guard page, a model of mode-one kernel sums, and a driver that splits a stream into calls.
 * UpFirDown builds the FirExpected that WithinSumRounding and WithinFftRounding consume, and
 * Convolve is its unit-rate case. ModeOneOutputs and FilterInCalls read DspFirState fields
 * directly.
 */
#include "tests/dsp/fir/fir_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

namespace zeltest {

FirState::FirState(const std::vector<float>& taps, int up, int upPhase, int down, int downPhase, const float* delay)
{
    // A failed create is recorded but does not end the test, and the destructor frees state_ only
    // when it is non-null.
    EXPECT_EQ(dspFirMultirateCreate(&state_, taps.data(), static_cast<int>(taps.size()), up, upPhase, down, downPhase, delay),
              dspOk)
        << "L " << taps.size() << " up " << up << " down " << down;
}

FirState::~FirState()
{
    if (state_) dspFirFree(state_);
}

FirExpected UpFirDown(const std::vector<float>& taps, int up, int upPhase, int down, int downPhase,
                      const std::vector<float>& history, const std::vector<float>& input, size_t outputs)
{
    // The grid starts at the oldest history sample: shift = history length * up.
    const size_t shift = history.size() * static_cast<size_t>(up);
    // The grid is zero-stuffed. For example, with history 2, input 3, up 2 and upPhase 1, shift is
    // 4 and u has 11 points, with history at 1 and 3, input at 5, 7 and 9, and zeros between.
    std::vector<double> u((history.size() + input.size()) * static_cast<size_t>(up) + static_cast<size_t>(upPhase) + 1, 0.0);
    for (size_t r = 0; r < history.size(); ++r) u[r * up + upPhase] = history[r];
    for (size_t r = 0; r < input.size(); ++r) u[shift + r * up + upPhase] = input[r];
    FirExpected e;
    for (size_t n = 0; n < outputs; ++n) {
        // Continuing the example with down 3 and downPhase 0, outputs read the grid at 4, 7, 10
        // and so on.
        const int64_t p = static_cast<int64_t>(shift + n * down + downPhase);
        double sum = 0.0, magnitude = 0.0;
        for (size_t k = 0; k < taps.size(); ++k) {
            const int64_t at = p - static_cast<int64_t>(k);
            // Taps reaching before the grid start or past its end count as zero samples.
            if (at < 0 || at >= static_cast<int64_t>(u.size())) continue;
            sum += taps[k] * u[at];
            // The sum of product magnitudes scales the rounding bounds in both checks below.
            magnitude += std::fabs(taps[k] * u[at]);
        }
        e.value.push_back(sum);
        e.magnitude.push_back(magnitude);
    }
    return e;
}

FirExpected Convolve(const std::vector<float>& taps, const std::vector<float>& history, const std::vector<float>& input)
{
    return UpFirDown(taps, 1, 0, 1, 0, history, input, input.size());
}

::testing::AssertionResult WithinSumRounding(const std::vector<float>& actual, const FirExpected& expected, int terms)
{
    if (actual.size() != expected.value.size()) return ::testing::AssertionFailure() << "sizes differ";
    // With 8 terms, unit is 10 * 2^-24, about 6e-7 of the magnitude sum. The 1e-30 slack lets
    // exact zeros pass, and the negated test makes a NaN error fail.
    const double unit = std::ldexp(1.0, -24) * (terms + 2);
    for (size_t i = 0; i < actual.size(); ++i) {
        const double error = std::fabs(actual[i] - expected.value[i]);
        if (!(error <= unit * expected.magnitude[i] + 1e-30))
            return ::testing::AssertionFailure() << "output " << i << " of " << actual.size() << ": " << actual[i] << " instead of "
                                                 << expected.value[i] << " (bound " << unit * expected.magnitude[i] << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WithinFftRounding(const std::vector<float>& actual, const FirExpected& expected, int n)
{
    if (actual.size() != expected.value.size()) return ::testing::AssertionFailure() << "sizes differ";
    double largest = 0.0;
    for (double m : expected.magnitude) largest = std::max(largest, m);
    // One bound covers every output. For n = 1024 it is 20 * 2^-24 times the largest magnitude
    // sum.
    const double bound = 2.0 * std::log2(n) * std::ldexp(1.0, -24) * largest;
    for (size_t i = 0; i < actual.size(); ++i) {
        const double error = std::fabs(actual[i] - expected.value[i]);
        if (!(error <= bound))
            return ::testing::AssertionFailure() << "output " << i << " of " << actual.size() << ": " << actual[i] << " instead of "
                                                 << expected.value[i] << " (bound " << bound << ")";
    }
    return ::testing::AssertionSuccess();
}

std::vector<float> LowPassTaps(int L, double cutoff)
{
    std::vector<float> h(static_cast<size_t>(L));
    const double middle = (L - 1) / 2.0;
    for (int k = 0; k < L; ++k) {
        const double t = k - middle;
        // At the centre tap, which exists only for odd L, the sinc takes its limit 2 * cutoff
        // instead of dividing by zero.
        const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        // This is a Hamming window sampled at the tap midpoints (k + 0.5) / L.
        const double window = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * (k + 0.5) / L);
        h[static_cast<size_t>(k)] = static_cast<float>(sinc * window);
    }
    return h;
}

PageEndFloats::PageEndFloats(size_t n)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The floats are rounded up to whole pages, plus one spare page, and a guard page follows.
    // With a page of 4096 and n = 1000, usable is 8192, bytes_ is 12288, and data_ starts at
    // offset 4192.
    const size_t usable = (n * sizeof(float) + page - 1) / page * page + page;
    bytes_ = usable + page;
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        ADD_FAILURE() << "mmap failed";
        // After a failed mmap, data_ stays null.
        return;
    }
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_ + usable, page, PROT_NONE);
    data_ = reinterpret_cast<float*>(base_ + usable - n * sizeof(float));
}

PageEndFloats::~PageEndFloats()
{
    if (base_) munmap(base_, bytes_);
}

// Loading more than n values runs into the guard page.
void PageEndFloats::Load(const std::vector<float>& values) { std::memcpy(data_, values.data(), values.size() * sizeof(float)); }

std::vector<float> ModeOneOutputs(const DspFirState& s, const float* x, int count, bool inDouble)
{
    std::vector<float> y;
    int32_t idx = 0;
    int k = 0;
    const int E = s.tapsPerGroup;
    // Each pass yields four outputs, one per lane m, so the result length is count rounded up to a
    // multiple of four.
    for (int g = 0; g < count; g += 4) {
        // idx moves by the table entry of phase k before each group. After up groups it also moves
        // by phaseTable[up] and k wraps to 0.
        idx += s.phaseTable[k];
        const float* t = s.fourWideTaps + 4 * static_cast<size_t>(k) * E;
        for (int m = 0; m < 4; ++m) {
            if (inDouble) {
                double sum = 0.0;
                for (int j = 0; j < E; ++j) sum += static_cast<double>(x[idx + j]) * t[4 * j + m];
                y.push_back(static_cast<float>(sum));
                continue;
            }
            auto p = [&](int j) { return x[idx + j] * t[4 * j + m]; };
            float sum = 0.0f;
            int j = 0;
            for (; j + 4 <= E; j += 4) sum = sum + ((p(j) + p(j + 1)) + (p(j + 2) + p(j + 3)));
            if (E - j == 1) sum = sum + p(j);
            if (E - j == 2) sum = sum + (p(j) + p(j + 1));
            if (E - j == 3) sum = (sum + p(j)) + (p(j + 1) + p(j + 2));
            y.push_back(sum);
        }
        if (++k == s.up) {
            idx += s.phaseTable[s.up];
            k = 0;
        }
    }
    return y;
}

void ExpectLevelsAgree(const std::map<DspProcessorLevel, std::vector<float>>& outputs, DspProcessorLevel first,
                       DspProcessorLevel last)
{
    const auto base = outputs.find(first);
    // If the reference level did not run, nothing is compared.
    if (base == outputs.end()) return;
    for (const auto& [level, y] : outputs) {
        // The reference level itself is skipped, as are levels outside the range.
        if (level <= first || level > last) continue;
        EXPECT_TRUE(SameBits(y, base->second)) << DspLevelName(level) << " against " << DspLevelName(first);
    }
}

std::vector<float> FilterInCalls(DspFirState* state, const std::vector<float>& input, const std::vector<int>& blocks)
{
    // A state that is not multirate is treated as one output per input sample.
    const size_t up = static_cast<size_t>(state->tag == dspFirTagMultirate ? state->up : 1);
    const size_t down = static_cast<size_t>(state->tag == dspFirTagMultirate ? state->down : 1);
    std::vector<float> out;
    size_t read = 0;
    for (size_t i = 0; read < input.size(); ++i) {
        // Each block reads down samples and writes up outputs, and the sizes cycle through blocks.
        // For example, with 10 inputs, down 3 and blocks {2}, the calls read 6 and then 3. The
        // last sample is fewer than down, so count is 0 and the loop stops, as it also does on a
        // zero entry in blocks.
        const size_t count = std::min(static_cast<size_t>(blocks[i % blocks.size()]), (input.size() - read) / down);
        if (count == 0) break;
        std::vector<float> y(count * up);
        EXPECT_EQ(dspFirF32(input.data() + read, y.data(), static_cast<int>(count), state), dspOk);
        out.insert(out.end(), y.begin(), y.end());
        read += count * down;
    }
    return out;
}

}  // namespace zeltest
