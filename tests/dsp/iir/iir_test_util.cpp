/*
 * Collects the IIR kernels of each processor level into a table of function pointers and supplies
 * the helpers the IIR tests share: random stable filters, double-precision reference filters, a
 * tolerance check and ready-made states. StableTaps draws poles inside a radius, multiplies them
 * out with FromRoots into a denominator and pairs it with a random numerator; StableSections cuts
 * second-order sections from it. The reference filters keep their delay words in a caller's
 * vector, so a test can filter several blocks in a row and compare delay lines. MakeCascadeState
 * builds a cascade state in one zeroed block from the library allocator and fills the extra tables
 * that the level's family reads.
 */
#include "tests/dsp/iir/iir_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "dsp/iir/iir_tables.h"
#include "dsp/memory.h"
#include "tests/dsp/dsp_levels.h"

namespace zeltest {

namespace {

// Pastes the level suffix onto each kernel name. Aggregate initialisation is positional, so this
// list must follow IirBuild's field order exactly.
#define IIR_SSE_BUILD(L)                                                                                                    \
    IirBuild                                                                                                                \
    {                                                                                                                       \
        dspIirCreate_##L, dspIirFree_##L, dspIirGetDelayLine_##L, dspIirSetDelayLine_##L, dspIirF32_##L, dspIirF32InPlace_##L, \
            dspIirStateSize_##L, dspIirCascadeDf1_##L, dspIirBiquadDf1_##L, dspIirDirectStep_##L, dspIirDirectNumeratorBlock_##L, \
            dspIirDirectRecursionBlock_##L, dspIirBiquadNumeratorBlock_##L, dspIirBiquadRecursionBlock_##L,                \
            dspIirBiquadCascadeStep_##L, dspIirDirectStepS16_##L, dspIirDirectStepS16WithF32_##L, dspIirDirectStepC32_##L,  \
            dspIirDirectStepCS16_##L, dspIirDirectStepCS16WithC32_##L, dspIirBiquadCascadeStepS16_##L,                     \
            dspIirBiquadCascadeStepC32_##L, dspIirBiquadCascadeStepCS16_##L, dspIirDirectNumeratorBlockS16_##L,             \
            dspIirDirectNumeratorBlockC32_##L, dspIirDirectNumeratorBlockCS16_##L, dspIirBiquadNumeratorBlockS16_##L,       \
            dspIirDirectRecursionBlockS16_##L, dspIirDirectRecursionBlockC32_##L, dspIirDirectRecursionBlockCS16_##L,       \
            dspIirBiquadRecursionBlockS16_##L, dspIirBiquadDf1Pair_##L                                                     \
    }

// Only the nine public entries exist at the generic level. The value-initialisation below leaves
// every SSE-only kernel pointer null.
IirBuild GenericBuild()
{
    IirBuild b{};
    b.create = dspIirCreate_Generic;
    b.free = dspIirFree_Generic;
    b.getDelayLine = dspIirGetDelayLine_Generic;
    b.setDelayLine = dspIirSetDelayLine_Generic;
    b.filter = dspIirF32_Generic;
    b.filterInPlace = dspIirF32InPlace_Generic;
    b.stateSize = dspIirStateSize_Generic;
    b.cascadeDf1 = dspIirCascadeDf1_Generic;
    b.biquadDf1 = dspIirBiquadDf1_Generic;
    return b;
}

// IirAt indexes this array by level value, so the entries must stay in the order of the
// DspProcessorLevel values.
const IirBuild kIirBuilds[dspLevelCount] = {GenericBuild(),       IIR_SSE_BUILD(Sse2),  IIR_SSE_BUILD(Sse3),
                                         IIR_SSE_BUILD(Ssse3), IIR_SSE_BUILD(Sse41), IIR_SSE_BUILD(Avx)};

// The polynomial with the given roots, highest power first.
std::vector<double> FromRoots(const std::vector<std::complex<double>>& roots)
{
    // Starts from the constant 1 and multiplies in (z - r) for each root: q[i] takes p[i] shifted
    // up one power and q[i+1] takes -r*p[i]. For example, the roots {0.5} give {1, -0.5}.
    std::vector<std::complex<double>> p{1.0};
    for (const auto& r : roots) {
        std::vector<std::complex<double>> q(p.size() + 1);
        for (size_t i = 0; i < p.size(); ++i) {
            q[i] += p[i];
            q[i + 1] -= r * p[i];
        }
        p = q;
    }
    std::vector<double> out(p.size());
    // Only the real parts are kept. This is exact up to rounding only when the roots are real or
    // come in conjugate pairs, as StableTaps supplies them.
    for (size_t i = 0; i < p.size(); ++i) out[i] = p[i].real();
    return out;
}

// Rounds a byte count up to a multiple of 16: 20 gives 32, and 16 stays 16.
size_t Align16(size_t bytes) { return (bytes + 15) & ~size_t{15}; }

}  // namespace

const IirBuild& IirAt(DspProcessorLevel level) { return kIirBuilds[level]; }

std::vector<DspProcessorLevel> SseLevels() { return SupportedSseDspLevels(); }

std::vector<float> StableTaps(int order, uint32_t seed, double radius, float a0)
{
    // Fixed seed, so each (order, seed, radius, a0) gives the same taps. Changing the order of the
    // draws below changes every filter for a seed.
    std::mt19937 rng(seed);
    // Angles stay 0.1 away from 0 and pi, so each pair is plainly complex. Magnitudes lie in [0.2,
    // radius).
    std::uniform_real_distribution<double> unit(-1.0, 1.0), magnitude(0.2, radius), angle(0.1, std::numbers::pi - 0.1);
    std::vector<std::complex<double>> poles;
    for (int i = 0; i + 1 < order; i += 2) {
        const auto p = std::polar(magnitude(rng), angle(rng));
        poles.push_back(p);
        poles.push_back(std::conj(p));
    }
    // An odd order gets one real pole in (-radius, radius). Order 5 gives two conjugate pairs plus
    // this pole.
    if (order % 2) poles.push_back(unit(rng) * radius);
    const std::vector<double> a = FromRoots(poles);
    // Lays out b0..bN at taps[0..N] and a0..aN at taps[N+1..2N+1], 2N+2 floats. Because FromRoots
    // yields a[0] = 1, the stored a0 equals the a0 argument. Order 0 gives {b0, a0}.
    std::vector<float> taps(2 * static_cast<size_t>(order) + 2);
    for (int j = 0; j <= order; ++j) {
        taps[j] = static_cast<float>(unit(rng) * a0);
        taps[order + 1 + j] = static_cast<float>(a[j] * a0);
    }
    return taps;
}

std::vector<float> StableSections(int sections, uint32_t seed)
{
    std::vector<float> coeffs;
    for (int s = 0; s < sections; ++s) {
        // Each section gets its own seed, seed + 17*s.
        const std::vector<float> t = StableTaps(2, seed + 17 * s, 0.9);
        // Drops t[3], which is a0 = 1, so each section is stored normalised as b0 b1 b2 a1 a2.
        coeffs.insert(coeffs.end(), {t[0], t[1], t[2], t[4], t[5]});
    }
    return coeffs;
}

std::vector<float> RandomSignal(size_t n, uint32_t seed, float amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    return x;
}

std::vector<double> DirectReference(const float* taps, int order, const std::vector<float>& x, std::vector<double>& d)
{
    // The taps are normalised: b0..bN at taps[0..N] and a1..aN at taps[N+1..2N]. resize keeps the
    // existing words and zeroes any new ones, so a d left by an earlier call continues the filter.
    const size_t n = static_cast<size_t>(order);
    d.resize(n);
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        // Order 0 has no delay words, so y = b0*x.
        const double yi = taps[0] * xi + (n ? d[0] : 0.0);
        // j rises, so d[j+1] is still the previous sample's value when d[j] reads it. Running j
        // downward would mix old and new words.
        for (size_t j = 0; j < n; ++j) d[j] = double(taps[j + 1]) * xi - double(taps[n + j + 1]) * yi + (j + 1 < n ? d[j + 1] : 0.0);
        y[i] = yi;
    }
    return y;
}

std::vector<double> CascadeReference(const std::vector<float>& coeffs, const std::vector<float>& x, std::vector<double>& d)
{
    const size_t sections = coeffs.size() / 5;
    d.resize(2 * sections);
    std::vector<double> y(x.begin(), x.end());
    // Runs each section over the whole signal before the next. Sections only pass samples forward,
    // so this matches filtering sample by sample.
    for (size_t s = 0; s < sections; ++s) {
        const float* c = &coeffs[5 * s];
        for (double& v : y) {
            const double in = v;
            v = c[0] * in + d[2 * s];
            d[2 * s] = double(c[1]) * in - double(c[3]) * v + d[2 * s + 1];
            d[2 * s + 1] = double(c[2]) * in - double(c[4]) * v;
        }
    }
    return y;
}

std::vector<double> CascadeDf1Reference(const std::vector<float>& coeffs, const std::vector<float>& x, std::vector<double>& h)
{
    const size_t sections = coeffs.size() / 5;
    // The four history words per section are x[n-2], x[n-1], y[n-2], y[n-1]. A longer h from an
    // earlier call is kept, so state carries over between blocks.
    h.resize(4 * sections);
    std::vector<double> y(x.begin(), x.end());
    for (size_t s = 0; s < sections; ++s) {
        const float* c = &coeffs[5 * s];
        double* hs = &h[4 * s];
        for (double& v : y) {
            const double in = v;
            // y = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
            v = double(c[0]) * in + double(c[1]) * hs[1] + double(c[2]) * hs[0] - double(c[3]) * hs[3] - double(c[4]) * hs[2];
            hs[0] = hs[1];
            hs[1] = in;
            hs[2] = hs[3];
            hs[3] = v;
        }
    }
    return y;
}

double Largest(const std::vector<double>& values)
{
    // Starts at 0, so an empty vector gives 0.
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    return largest;
}

::testing::AssertionResult Near(const std::vector<float>& actual, const std::vector<double>& expected, double tol, double scale)
{
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    // Example: an expected peak of 3 with scale 0 and tol 1e-6 allows an error of 3e-6. The floor
    // of 1 keeps near-zero outputs from demanding tiny absolute errors.
    const double largest = std::max({1.0, scale, Largest(expected)});
    for (size_t i = 0; i < actual.size(); ++i) {
        // Written as a negated <=, so a NaN on either side fails the check.
        if (!(std::fabs(actual[i] - expected[i]) <= tol * largest))
            return ::testing::AssertionFailure() << "element " << i << " of " << actual.size() << ": " << actual[i] << " instead of "
                                                 << expected[i] << " (scale " << largest << ")";
    }
    return ::testing::AssertionSuccess();
}

IirStateHolder::IirStateHolder(DspProcessorLevel level, const std::vector<float>& taps, int order, const float* delay)
    : build_(IirAt(level))
{
    // A failed create is recorded as a non-fatal failure, so the test goes on running.
    EXPECT_EQ(build_.create(&state_, taps.data(), order, delay), dspOk) << "order " << order;
}

IirStateHolder::~IirStateHolder()
{
    // Frees only a state that create produced.
    if (state_) build_.free(state_);
}

std::vector<float> IirStateHolder::Delay() const
{
    // Sized from the state's order, the number of words getDelayLine writes.
    std::vector<float> d(static_cast<size_t>(state_->order));
    build_.getDelayLine(state_, d.data());
    return d;
}

DspIirState* MakeCascadeState(DspProcessorLevel level, uint32_t tag, const std::vector<float>& coeffs, const std::vector<float>& history)
{
    // Five coefficients per section. Integer division drops any leftover values.
    const int sections = static_cast<int>(coeffs.size() / 5);
    const size_t k = static_cast<size_t>(sections);
    const bool df1 = tag == dspIirTagBiquadDf1;
    const int family = IirFamily(level);
    // DF1 uses four words per section. Otherwise two per section, plus four more for family 2. For
    // example, three sections in family 2 use 10 floats, 40 bytes, aligned to 48.
    const size_t delayWords = df1 ? 4 * k : 2 * k + (family == 2 ? 4 : 0);
    // Regions: record, taps, delay line, then what the level's paths read.
    std::vector<size_t> sizes = {Align16(sizeof(DspIirState)), Align16(4 * 5 * k), Align16(4 * delayWords)};
    enum { kTaps4 = 3, kRecursion4, kExpanded, kBlock };
    // Family 1 without DF1 gets 3, 5 and 2 sixteen-byte groups per section. These are 12, 20 and 8
    // floats, the strides used in the loop below.
    sizes.push_back(family == 1 && !df1 ? 16 * 3 * k : 0);
    sizes.push_back(family == 1 && !df1 ? 16 * 5 * k : 0);
    sizes.push_back(family == 1 && !df1 ? 16 * 2 * k : 0);
    // The last region is empty for the generic family. DF1 or family 2 gets one DF1 table per
    // section; otherwise it is one block buffer of dspIirBlockLength floats.
    sizes.push_back(family == 0 ? 0 : ((df1 || family == 2) ? 4 * dspIirDf1TableFloats * k : 4 * dspIirBlockLength));
    size_t total = 0;
    for (size_t s : sizes) total += s;
    uint8_t* block = dspAllocBytes(static_cast<int>(total));
    // Zeroing means a history shorter than the delay words, including family 2's four extra words,
    // leaves zeros behind.
    std::memset(block, 0, total);
    std::vector<float*> regions;
    // An empty region gets nullptr, so unused table fields stay null rather than pointing into the
    // next region. The offset advances after each push.
    for (size_t off = 0, i = 0; i < sizes.size(); off += sizes[i++]) regions.push_back(sizes[i] ? reinterpret_cast<float*>(block + off) : nullptr);
    auto* state = reinterpret_cast<DspIirState*>(block);
    state->tag = tag;
    state->taps = regions[1];
    state->delay = regions[2];
    // order counts only the section delay words, without family 2's extra four.
    state->order = static_cast<int32_t>(df1 ? 4 * k : 2 * k);
    state->sections = sections;
    state->taps4 = regions[kTaps4];
    state->recursion4 = regions[kRecursion4];
    state->expandedTaps = regions[kExpanded];
    state->blockBuffer = regions[kBlock];
    state->allocated = 1;
    std::copy(coeffs.begin(), coeffs.end(), state->taps);
    // history must not hold more values than the delay region's words.
    std::copy(history.begin(), history.end(), state->delay);
    for (size_t s = 0; s < k; ++s) {
        const float* c = &coeffs[5 * s];
        // The DF1 tables are filled only where the block region was sized for them.
        if ((df1 || family == 2) && family != 0) dspIirDf1Table(c, state->blockBuffer + dspIirDf1TableFloats * s);
        if (family == 1 && !df1) {
            dspIirBiquadNumeratorGroups(c, state->taps4 + 12 * s);
            dspIirBiquadRecursionGroups(c, 1.0f, state->recursion4 + 20 * s);
            dspIirBiquadExpandedTaps(c, state->expandedTaps + 8 * s);
        }
    }
    return state;
}

}  // namespace zeltest
