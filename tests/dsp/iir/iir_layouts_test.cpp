// The IIR kernels for complex and 16-bit samples and the two-signal direct-form-I section, against
// double-precision references; the 16-bit output scaling, rounding and saturation for every scale factor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/iir/iir_tables.h"
#include "dsp/memory.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/iir/iir_test_util.h"

using namespace zeltest;

namespace {

using ComplexD = std::complex<double>;

// v times 2^-sf, rounded to nearest with ties to even and saturated; NaN gives -32768.
int16_t ExpectedS16(float v, int sf)
{
    // NaN is the only value unequal to itself, so it is caught here before it reaches ldexp, the
    // comparisons and nearbyint.
    if (v != v) return -32768;
    // Clamping before the negation also keeps -s defined when the test passes sf = INT_MIN, whose
    // negation would overflow an int.
    const int s = std::clamp(sf, -20000, 20000);  // beyond, long double already saturates or vanishes
    // Positive sf divides and negative sf multiplies. If the product overflows to infinity, it
    // still lands in the saturating branches below.
    const long double scaled = std::ldexp(static_cast<long double>(v), -s);
    if (scaled >= 32767.0L) return 32767;
    if (scaled <= -32768.0L) return -32768;
    // nearbyint follows the current rounding mode, which by default is nearest with ties to even.
    // For example, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. With sf = 1, 7.0 becomes 3.5 and
    // gives 4.
    return static_cast<int16_t>(std::nearbyint(scaled));
}

// Floats from the library's allocator, 32-byte aligned.
struct Floats {
    std::unique_ptr<float, void (*)(void*)> p;
    // The library allocator takes an int count. The block is zero-filled, so the spare floats the
    // holders add beyond the data always read as zero.
    explicit Floats(size_t n) : p(dspAllocF32(static_cast<int>(n)), dspFree) { std::fill(p.get(), p.get() + n, 0.0f); }
    float* get() const { return p.get(); }
};

// A complex state: taps b0..bN, a1..aN (or five per section for a cascade), the delay line and, where
// the step reads it, the expanded taps.
struct ComplexState {
    // Each complex value takes two floats. The delay line gets one complex value more than the
    // filter's delay values, a zero slot that the kernels read. The expanded table gets four spare
    // floats.
    Floats taps, delay, expanded;
    // Value-initialised, so every field the constructor does not set, such as tag and sections,
    // starts at zero.
    DspIirState state{};
    ComplexState(const std::vector<ComplexD>& t, int delayValues, size_t expandedFloats)
        : taps(2 * t.size()), delay(2 * static_cast<size_t>(delayValues) + 2), expanded(expandedFloats + 4)
    {
        // The taps are stored interleaved as real then imaginary, which is the layout Taps()
        // reinterprets as DspComplex32.
        for (size_t i = 0; i < t.size(); ++i) {
            taps.get()[2 * i] = static_cast<float>(t[i].real());
            taps.get()[2 * i + 1] = static_cast<float>(t[i].imag());
        }
        state.taps = taps.get();
        state.delay = delay.get();
        // For a direct filter this is its order. A cascade passes 2 * sections here, two delay
        // values per section.
        state.order = delayValues;
        state.expandedTaps = expanded.get();
    }
    // This gives the expansion routines a typed view of the same interleaved floats.
    const DspComplex32* Taps() const { return reinterpret_cast<const DspComplex32*>(taps.get()); }
};

std::vector<ComplexD> RandomComplex(size_t n, uint32_t seed, double amplitude = 1.0)
{
    // The real and imaginary parts come from neighbouring seeds, so the two parts differ.
    const std::vector<float> re = RandomSignal(n, seed, static_cast<float>(amplitude)), im = RandomSignal(n, seed + 1, static_cast<float>(amplitude));
    std::vector<ComplexD> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = {re[i], im[i]};
    return out;
}

// Taps b0..bN, a1..aN of a stable complex filter (real poles rotated), rounded to float.
std::vector<ComplexD> ComplexTaps(int order, uint32_t seed)
{
    // The real taps are read as b0..bN, a0..aN. The loop below takes a1..aN from index order + 1 +
    // i, so a0 is skipped.
    const std::vector<float> real = StableTaps(order, seed, 0.8);
    const std::vector<ComplexD> b = RandomComplex(order + 1, seed + 3);
    std::vector<ComplexD> taps(b.begin(), b.end());
    const ComplexD turn = std::polar(1.0, 0.3);
    // Multiplying a_i by w^i turns A(z) into A(z / w). Each pole p moves to p·w with the same
    // magnitude, so the rotated filter stays as stable as the real one.
    ComplexD w = turn;
    for (int i = 1; i <= order; ++i, w *= turn) {
        const ComplexD a = double(real[order + 1 + i]) * w;
        taps.push_back({static_cast<float>(a.real()), static_cast<float>(a.imag())});
    }
    // Rounding every tap to float lets the double references use exactly the taps the float
    // kernels receive.
    for (ComplexD& t : taps) t = {static_cast<float>(t.real()), static_cast<float>(t.imag())};
    return taps;
}

// This is a transposed direct form. y = b0·x + d[0], then each d[j] takes b_{j+1}·x − a_{j+1}·y +
// d[j+1]. a_{j+1} sits at t[n + j + 1]. d[n] is never written, so the last update reads zero. For
// order 0 the loop is empty and y = b0·x.
std::vector<ComplexD> ComplexDirectReference(const std::vector<ComplexD>& t, int order, const std::vector<ComplexD>& x)
{
    const size_t n = static_cast<size_t>(order);
    std::vector<ComplexD> d(n + 1), y;
    for (const ComplexD& xi : x) {
        const ComplexD yi = t[0] * xi + d[0];
        for (size_t j = 0; j < n; ++j) d[j] = t[j + 1] * xi - t[n + j + 1] * yi + d[j + 1];
        y.push_back(yi);
    }
    return y;
}

// Each section is five values b0, b1, b2, a1, a2. Sections run one after another over the whole
// signal, each starting with zero state, in the same transposed form as the direct reference.
std::vector<ComplexD> ComplexCascadeReference(const std::vector<ComplexD>& c, const std::vector<ComplexD>& x)
{
    std::vector<ComplexD> y = x;
    for (size_t s = 0; s < c.size() / 5; ++s) {
        ComplexD d0 = 0, d1 = 0;
        for (ComplexD& v : y) {
            const ComplexD in = v;
            v = c[5 * s] * in + d0;
            d0 = c[5 * s + 1] * in + d1 - c[5 * s + 3] * v;
            d1 = c[5 * s + 2] * in - c[5 * s + 4] * v;
        }
    }
    return y;
}

::testing::AssertionResult NearComplex(const std::vector<DspComplex32>& actual, const std::vector<ComplexD>& expected, double tol)
{
    // The floor of 1 makes the tolerance absolute for small signals and relative to the peak
    // otherwise. For example, a peak magnitude of 3 with tol 1e-5 allows an error of 3e-5.
    double scale = 1.0;
    for (const ComplexD& e : expected) scale = std::max(scale, std::abs(e));
    for (size_t i = 0; i < expected.size(); ++i) {
        const double error = std::abs(ComplexD(actual[i].re, actual[i].im) - expected[i]);
        // The test is written negated so that a NaN error also fails.
        if (!(error <= tol * scale))
            return ::testing::AssertionFailure() << "value " << i << ": (" << actual[i].re << ", " << actual[i].im << ") instead of " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

DspComplex32 ToC32(ComplexD v) { return {static_cast<float>(v.real()), static_cast<float>(v.imag())}; }

TEST(IirLayouts, SixteenBitOutputForEveryScaleFactor)
{
    // With a1 = 0 the recursion's outputs are its numerator values, so out = S16(num * 2^-sf).
    const float big = std::ldexp(1.5f, 127), nan = std::numeric_limits<float>::quiet_NaN();
    // Putting NaN last matters because with a1 = 0 each output still adds 0·y[k-1]. An earlier NaN
    // would turn the following output into NaN.
    const std::vector<float> values = {2.5f, 3.5f, 32767.5f, -32768.5f, 1e10f, -1e10f, 5.0f, 7.0f, -3.0f, big, std::ldexp(1.0f, -149),
                                       std::numeric_limits<float>::max(), 0.75f, -2.5f, 40000.0f, 1.0f, nan};  // NaN last: 0 times it is NaN
    // The extreme shifts and INT_MAX/INT_MIN check that the kernel saturates or flushes rather
    // than wrapping its shift.
    const int sfs[] = {0, 1, -1, 2, 126, 127, 128, 130, 150, 171, 200, -127, -128, -150, -171, -200,
                       std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    const float zero = 0.0f;
    for (DspProcessorLevel level : SseLevels()) {
        std::vector<float> table(16);
        // This is an order-1 table with a1 = 0. The diagonal argument depends on the build's
        // family, 0 for family 2 and 1 otherwise.
        dspIirRecursionTable(&zero, 1, IirFamily(level) == 2 ? 0.0f : 1.0f, table.data());
        for (int sf : sfs) {
            SCOPED_TRACE(testing::Message() << DspLevelName(level) << " sf " << sf);
            const size_t n = values.size();
            // y[0] is the one previous output the order-1 recursion reads. The kernel writes its
            // float outputs to y[1..n].
            std::vector<float> y(n + 1, 0.0f);
            std::vector<int16_t> out(n + 1, 77);
            IirAt(level).recursionBlockS16(values.data(), y.data(), static_cast<int>(n), table.data(), 1, out.data(), sf);
            // out is indexed like y, so slot 0, the history position, must keep its sentinel 77.
            EXPECT_EQ(out[0], 77);
            for (size_t k = 0; k < n; ++k) EXPECT_EQ(out[k + 1], ExpectedS16(values[k], sf)) << values[k];
            // The last float written is the NaN input itself. It is compared with SameValue,
            // because == always fails for NaN.
            EXPECT_TRUE(SameValue(y[n], values[n - 1]));
        }
    }
}

TEST(IirLayouts, RealSixteenBitStepsFollowTheFloatSteps)
{
    const std::vector<float> x = RandomSignal(60, 3, 30000.0f);
    for (DspProcessorLevel level : SseLevels()) {
        ScopedDspLevel scoped(level);
        const IirBuild& b = IirAt(level);
        // A negative sf multiplies, so -2 scales the outputs by 4 and 3 divides them by 8.
        for (int sf : {0, 3, -2}) {
            IirStateHolder s16(level, StableTaps(3, 4), 3), s32(level, StableTaps(3, 4), 3);
            for (float v : x) {
                // The cast truncates toward zero, and the same integer goes to the float step and
                // the 16-bit step.
                const int16_t in = static_cast<int16_t>(v);
                float expected, unscaled;
                int16_t out, outWith;
                // In each iteration, each state takes one float step and one 16-bit step. Both
                // states therefore see the same two inputs through the same arithmetic.
                b.directStep(in, &expected, s32.get());
                b.directStepS16WithF32(in, &outWith, &unscaled, s16.get(), sf);
                // The 16-bit step's float output must be bit-identical to the pure float step,
                // because only the final conversion differs.
                EXPECT_EQ(BitsOf(unscaled), BitsOf(expected));
                EXPECT_EQ(outWith, ExpectedS16(expected, sf));
                // The next sample the other way round, which keeps the two delay lines in step.
                b.directStepS16(in, &out, s32.get(), sf);
                b.directStep(in, &expected, s16.get());
                EXPECT_EQ(out, ExpectedS16(expected, sf));
            }
        }
        // Order 0: x times b0 in float, then scaled and rounded.
        float taps[1] = {1.25f}, delay[4] = {};
        // The zero-initialised record has order 0, so the step only multiplies by b0.
        DspIirState zero{};
        zero.tag = dspIirTagDirect;
        zero.taps = taps;
        zero.delay = delay;
        int16_t out;
        float unscaled;
        b.directStepS16WithF32(-1001, &out, &unscaled, &zero, 1);
        // Here -1001 × 1.25 = -1251.25 exactly. With sf = 1 that is -625.625, which rounds to
        // -626.
        EXPECT_EQ(unscaled, -1001 * 1.25f);
        EXPECT_EQ(out, ExpectedS16(-1001 * 1.25f, 1));
        // The cascade step.
        const std::vector<float> coeffs = StableSections(2, 5);
        // Both cascade states are built at the SSE2 level whatever the loop level is, so they are
        // released with the SSE2 free.
        DspIirState* c16 = MakeCascadeState(dspLevelSse2, dspIirTagBiquadTdf2, coeffs);
        DspIirState* c32 = MakeCascadeState(dspLevelSse2, dspIirTagBiquadTdf2, coeffs);
        for (float v : x) {
            const int16_t in = static_cast<int16_t>(v);
            float expected;
            int16_t got;
            b.biquadCascadeStep(in, &expected, c32);
            b.biquadCascadeStepS16(in, &got, c16, 2);
            // With sf = 2 the 16-bit output is the float cascade output divided by 4, rounded and
            // saturated.
            EXPECT_EQ(got, ExpectedS16(expected, 2));
        }
        dspIirFree_Sse2(c16);
        dspIirFree_Sse2(c32);
    }
}

TEST(IirLayouts, ComplexDirectStep)
{
    const std::vector<ComplexD> x = RandomComplex(80, 7);
    // Order 0 uses only b0, and 9 is an odd order above the range of the expanded table's first
    // rows.
    for (int order : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        const std::vector<ComplexD> taps = order ? ComplexTaps(order, 10 + order) : std::vector<ComplexD>{{0.5, -0.25}};
        const std::vector<ComplexD> expected = ComplexDirectReference(taps, order, x);
        std::vector<DspComplex32> first;
        for (DspProcessorLevel level : SseLevels()) {
            SCOPED_TRACE(testing::Message() << DspLevelName(level) << " order " << order);
            // The expanded table holds 4 + 16·⌈order/2⌉ floats. For example, order 5 gives 4 +
            // 16·3 = 52. It is filled only from order 4, where the step reads it.
            ComplexState s(taps, order, 4 + 16 * static_cast<size_t>((order + 1) / 2));
            if (order >= 4) dspIirComplexDirectExpandedTaps(s.Taps(), order, s.expanded.get());
            std::vector<DspComplex32> y(x.size());
            for (size_t i = 0; i < x.size(); ++i) IirAt(level).directStepC32(ToC32(x[i]), &y[i], &s.state);
            EXPECT_TRUE(NearComplex(y, expected, 1e-5));
            // The zero value after the delay line is read and stays zero.
            EXPECT_EQ(s.delay.get()[2 * order], 0.0f);
            EXPECT_EQ(s.delay.get()[2 * order + 1], 0.0f);
            // The first level's output is kept, and every later level must reproduce it byte for
            // byte.
            if (first.empty()) first = y;
            EXPECT_EQ(std::memcmp(y.data(), first.data(), y.size() * sizeof y[0]), 0);
            // The 16-bit forms: both parts converted in, both parts scaled and rounded out.
            ComplexState s16(taps, order, 4 + 16 * static_cast<size_t>((order + 1) / 2));
            if (order >= 4) dspIirComplexDirectExpandedTaps(s16.Taps(), order, s16.expanded.get());
            std::vector<ComplexD> x16;
            // The inputs are scaled by 2000 and rounded, so they are integers. The int16
            // conversion is exact and the reference uses the same inputs.
            for (const ComplexD& v : x) x16.push_back({std::round(v.real() * 2000), std::round(v.imag() * 2000)});
            const std::vector<ComplexD> expected16 = ComplexDirectReference(taps, order, x16);
            for (size_t i = 0; i < x16.size(); ++i) {
                const DspComplex16 in = {static_cast<int16_t>(x16[i].real()), static_cast<int16_t>(x16[i].imag())};
                DspComplex16 out;
                DspComplex32 unscaled;
                // Odd samples use the form that also returns the float, and even samples the plain
                // form. Both forms advance the same delay line.
                if (i % 2)
                    IirAt(level).directStepCS16WithC32(in, &out, &unscaled, &s16.state, 2);
                else
                    IirAt(level).directStepCS16(in, &out, &s16.state, 2);
                // With sf = 2 the outputs are the reference divided by 4. A tolerance of 1 covers
                // the rounding and float error.
                EXPECT_NEAR(out.re, expected16[i].real() / 4, 1.0) << i;
                EXPECT_NEAR(out.im, expected16[i].imag() / 4, 1.0) << i;
                if (i % 2) {
                    // Where the float result is available, the 16-bit output must be exactly its
                    // conversion.
                    EXPECT_EQ(out.re, ExpectedS16(unscaled.re, 2));
                    EXPECT_EQ(out.im, ExpectedS16(unscaled.im, 2));
                }
            }
        }
    }
}

// The scalar path below order 4 and the expanded table from order 4 run the same filter: an order-4
// filter whose last taps are zero follows the order-3 one.
TEST(IirLayouts, ComplexDirectStepPathsAgree)
{
    // The order-4 taps are b0..b3, 0, a1..a3, 0, which is nine values and the same transfer
    // function as the order-3 filter.
    std::vector<ComplexD> three = ComplexTaps(3, 30), four(three.begin(), three.begin() + 4);
    four.push_back(0.0);
    four.insert(four.end(), three.begin() + 4, three.end());
    four.push_back(0.0);
    const std::vector<ComplexD> x = RandomComplex(50, 31);
    for (DspProcessorLevel level : SseLevels()) {
        // s3 is order 3 and takes the scalar path, so it needs no table. s4's 36 floats follow 4 +
        // 16·⌈4/2⌉.
        ComplexState s3(three, 3, 0), s4(four, 4, 36);
        dspIirComplexDirectExpandedTaps(s4.Taps(), 4, s4.expanded.get());
        std::vector<DspComplex32> y3(x.size()), y4(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            IirAt(level).directStepC32(ToC32(x[i]), &y3[i], &s3.state);
            IirAt(level).directStepC32(ToC32(x[i]), &y4[i], &s4.state);
        }
        std::vector<ComplexD> y3d;
        for (const DspComplex32& v : y3) y3d.push_back({v.re, v.im});
        // The order-3 float output is the reference here, so the tolerance is tighter than against
        // the double references.
        EXPECT_TRUE(NearComplex(y4, y3d, 1e-6)) << DspLevelName(level);
    }
}

TEST(IirLayouts, ComplexCascadeStep)
{
    const std::vector<ComplexD> x = RandomComplex(70, 40);
    // Each section is a ComplexTaps(2) set, so the five values per section are b0, b1, b2, a1, a2
    // as the cascade reference reads them.
    for (int sections : {1, 4, 5, 7}) {
        std::vector<ComplexD> coeffs;
        for (int s = 0; s < sections; ++s) {
            const std::vector<ComplexD> t = ComplexTaps(2, 50 + s);
            coeffs.insert(coeffs.end(), t.begin(), t.end());
        }
        const std::vector<ComplexD> expected = ComplexCascadeReference(coeffs, x);
        for (DspProcessorLevel level : SseLevels()) {
            SCOPED_TRACE(testing::Message() << DspLevelName(level) << " sections " << sections);
            // There are two delay values per section, and each section's expanded taps take 20
            // floats.
            ComplexState s(coeffs, 2 * sections, 20 * static_cast<size_t>(sections));
            // ComplexState leaves sections at zero, so the cascade count must be set here.
            s.state.sections = sections;
            dspIirComplexBiquadExpandedTaps(s.Taps(), sections, s.expanded.get());
            std::vector<DspComplex32> y(x.size());
            for (size_t i = 0; i < x.size(); ++i) IirAt(level).biquadCascadeStepC32(ToC32(x[i]), &y[i], &s.state);
            EXPECT_TRUE(NearComplex(y, expected, 1e-5));
            ComplexState s16(coeffs, 2 * sections, 20 * static_cast<size_t>(sections));
            s16.state.sections = sections;
            dspIirComplexBiquadExpandedTaps(s16.Taps(), sections, s16.expanded.get());
            std::vector<ComplexD> x16;
            // The inputs are scaled by 1000 and rounded to integers for the 16-bit form.
            for (const ComplexD& v : x) x16.push_back({std::round(v.real() * 1000), std::round(v.imag() * 1000)});
            const std::vector<ComplexD> expected16 = ComplexCascadeReference(coeffs, x16);
            for (size_t i = 0; i < x16.size(); ++i) {
                DspComplex16 out;
                // sf = -1 doubles the outputs.
                IirAt(level).biquadCascadeStepCS16({static_cast<int16_t>(x16[i].real()), static_cast<int16_t>(x16[i].imag())}, &out,
                                                   &s16.state, -1);
                // The doubled reference is clamped to the int16 range, because the kernel
                // saturates there.
                EXPECT_NEAR(out.re, std::clamp(expected16[i].real() * 2, -32768.0, 32767.0), 1.0) << i;
                EXPECT_NEAR(out.im, std::clamp(expected16[i].imag() * 2, -32768.0, 32767.0), 1.0) << i;
            }
        }
    }
}

TEST(IirLayouts, NumeratorBlocksOfOtherTypes)
{
    for (int order = 0; order <= 6; ++order) {
        // Output k is Σ_j b_j·x[k + n − j]. The input therefore carries n earlier samples before
        // the count outputs.
        const std::vector<ComplexD> b = RandomComplex(order + 1, 60 + order);
        std::vector<DspComplex32> b32;
        for (const ComplexD& v : b) b32.push_back(ToC32(v));
        // The complex layout takes 8 floats per tap and the real four-wide layout 4 per tap.
        std::vector<float> complexTaps(8 * (order + 1));
        dspIirComplexNumeratorTaps(b32.data(), order, complexTaps.data());
        const std::vector<float> realB = RandomSignal(order + 1, 70 + order);
        std::vector<float> taps4(4 * (order + 1));
        dspIirFourWide(realB.data(), order + 1, taps4.data());
        for (int count : {1, 2, 3, 4, 7, 9, 16}) {
            const size_t n = static_cast<size_t>(order), c = static_cast<size_t>(count);
            const std::vector<ComplexD> x = RandomComplex(c + n, 80 + count);
            std::vector<int16_t> xs(c + n);
            std::vector<DspComplex16> xcs(c + n);
            for (size_t i = 0; i < c + n; ++i) {
                // The same integer real parts feed the real 16-bit input and the complex 16-bit
                // input.
                xs[i] = static_cast<int16_t>(std::lround(x[i].real() * 30000));
                xcs[i] = {xs[i], static_cast<int16_t>(std::lround(x[i].imag() * 30000))};
            }
            std::vector<ComplexD> expectedC(c), expectedCs(c);
            std::vector<double> expectedS(c);
            for (size_t k = 0; k < c; ++k)
                for (size_t j = 0; j <= n; ++j) {
                    // The complex float reference uses the inputs rounded to float, exactly what
                    // the kernel reads.
                    expectedC[k] += ComplexD(b32[j].re, b32[j].im) * ComplexD(float(x[k + n - j].real()), float(x[k + n - j].imag()));
                    expectedCs[k] += ComplexD(b32[j].re, b32[j].im) * ComplexD(xcs[k + n - j].re, xcs[k + n - j].im);
                    expectedS[k] += double(realB[j]) * xs[k + n - j];
                }
            for (DspProcessorLevel level : SseLevels()) {
                SCOPED_TRACE(testing::Message() << DspLevelName(level) << " order " << order << " count " << count);
                // Complex input at an 8-byte offset from a 16-byte boundary.
                GuardedBuffer src(8 * (c + n), 8);
                for (size_t i = 0; i < c + n; ++i) {
                    const DspComplex32 v = ToC32(x[i]);
                    std::memcpy(src.data() + 8 * i, &v, 8);
                }
                // Each destination has one spare value beyond the count outputs.
                Floats dst(2 * c + 2), dstS(c + 1), dstCs(2 * c + 2);
                auto* out = reinterpret_cast<DspComplex32*>(dst.get());
                IirAt(level).numeratorBlockC32(src.as<DspComplex32>(), out, count, complexTaps.data(), order);
                // The tolerance grows with order + 1, the number of products summed per output.
                EXPECT_TRUE(NearComplex(std::vector<DspComplex32>(out, out + c), expectedC, 1e-6 * (order + 1)));
                IirAt(level).numeratorBlockCS16(xcs.data(), reinterpret_cast<DspComplex32*>(dstCs.get()), count, complexTaps.data(), order);
                auto* outCs = reinterpret_cast<DspComplex32*>(dstCs.get());
                EXPECT_TRUE(NearComplex(std::vector<DspComplex32>(outCs, outCs + c), expectedCs, 1e-6 * (order + 1)));
                IirAt(level).numeratorBlockS16(xs.data(), dstS.get(), count, taps4.data(), order);
                EXPECT_TRUE(Near(std::vector<float>(dstS.get(), dstS.get() + c), expectedS, 1e-6 * (order + 1)));
                if (order == 2) {
                    // The biquad numerator on 16-bit input, as its formula states.
                    Floats dstB(c + 1);
                    // The biquad form takes no order argument, so it always uses three taps.
                    IirAt(level).biquadNumeratorBlockS16(xs.data(), dstB.get(), count, taps4.data());
                    const std::vector<float> exact = Map(c, [&](size_t k) {
                        return (realB[2] * float(xs[k]) + realB[1] * float(xs[k + 1])) + realB[0] * float(xs[k + 2]);
                    });
                    // A bit-exact match holds only if the kernel sums in this order: b2 and b1
                    // terms first, then b0.
                    EXPECT_TRUE(SameBits(std::vector<float>(dstB.get(), dstB.get() + c), exact));
                }
            }
        }
    }
}

TEST(IirLayouts, RecursionBlocksOfOtherTypes)
{
    for (int order = 1; order <= 6; ++order) {
        const std::vector<ComplexD> taps = ComplexTaps(order, 90 + order);
        std::vector<DspComplex32> t32;
        for (const ComplexD& v : taps) t32.push_back(ToC32(v));
        std::vector<float> tables(16 * (order + 1));
        // The complex recursion tables take 16 floats for each of order + 1 rows.
        dspIirComplexRecursionTable(t32.data(), order, tables.data());
        for (int count : {1, 2, 3, 4, 5, 8, 11, 30}) {
            const size_t n = static_cast<size_t>(order), c = static_cast<size_t>(count);
            const std::vector<ComplexD> num = RandomComplex(c, 100 + count, 500.0), previous = RandomComplex(n, 101, 500.0);
            // y[N+k] = num[k] - a1 y[N+k-1] - ... - aN y[k].
            std::vector<ComplexD> all;
            // The history is rounded to float first, since that is what the kernel reads as its
            // earlier outputs.
            for (const ComplexD& p : previous) all.push_back(ComplexD(ToC32(p).re, ToC32(p).im));
            for (size_t k = 0; k < c; ++k) {
                ComplexD s(ToC32(num[k]).re, ToC32(num[k]).im);
                // The a taps start at t32[n + 1]. all[all.size() − i] is y at lag i.
                for (size_t i = 1; i <= n; ++i) s -= ComplexD(t32[n + i].re, t32[n + i].im) * all[all.size() - i];
                all.push_back(s);
            }
            const std::vector<ComplexD> expected(all.begin() + order, all.end());
            for (DspProcessorLevel level : SseLevels()) {
                SCOPED_TRACE(testing::Message() << DspLevelName(level) << " order " << order << " count " << count);
                std::vector<DspComplex32> numC, y(n + c), y16(n + c);
                for (const ComplexD& v : num) numC.push_back(ToC32(v));
                // Both output buffers start with the same n earlier outputs, which the recursion
                // reads.
                for (size_t i = 0; i < n; ++i) y[i] = y16[i] = ToC32(previous[i]);
                IirAt(level).recursionBlockC32(numC.data(), y.data(), count, tables.data(), order);
                EXPECT_TRUE(NearComplex(std::vector<DspComplex32>(y.begin() + order, y.end()), expected, 2e-5));
                std::vector<DspComplex16> out(n + c, DspComplex16{7, 7});
                // sf = 3 divides the 16-bit outputs by 8.
                IirAt(level).recursionBlockCS16(numC.data(), y16.data(), count, tables.data(), order, out.data(), 3);
                // y ends with the last N outputs; every output is converted.
                for (size_t k = c > n ? c - n : 0; k < c; ++k) {
                    // Only the final min(c, n) floats of y16 are compared, the history a next
                    // block would read. For example, c = 30 and n = 2 checks k = 28 and 29, while
                    // c = 2 and n = 5 checks both.
                    EXPECT_EQ(BitsOf(y16[n + k].re), BitsOf(y[n + k].re)) << k;
                    EXPECT_EQ(BitsOf(y16[n + k].im), BitsOf(y[n + k].im)) << k;
                }
                // The first n output slots line up with the history and keep their sentinel.
                for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i].re, 7);
                for (size_t k = 0; k < c; ++k) {
                    // Every 16-bit output is the conversion of the matching float output of the
                    // complex float kernel.
                    EXPECT_EQ(out[n + k].re, ExpectedS16(y[n + k].re, 3)) << k;
                    EXPECT_EQ(out[n + k].im, ExpectedS16(y[n + k].im, 3)) << k;
                }
            }
        }
    }
    // The real 16-bit forms convert what the float recursion of their build computes.
    for (DspProcessorLevel level : SseLevels()) {
        // For order n the real table is 4·(n + 3) floats: 24 for order 3 and 20 for order 2.
        const float diagonal = IirFamily(level) == 2 ? 0.0f : 1.0f;
        const std::vector<float> a = {-0.5f, 0.25f, 0.1f};
        std::vector<float> table(24), num = RandomSignal(23, 5, 3000.0f);
        dspIirRecursionTable(a.data(), 3, diagonal, table.data());
        // The buffers hold 3 zero history values and then 23 outputs.
        std::vector<float> y(26, 0.0f), y16(26, 0.0f);
        std::vector<int16_t> out(26, 9);
        IirAt(level).recursionBlock(num.data(), y.data(), 23, table.data(), 3);
        IirAt(level).recursionBlockS16(num.data(), y16.data(), 23, table.data(), 3, out.data(), -1);
        // Unlike the biquad form below, the whole float buffer here must match bit for bit.
        EXPECT_TRUE(SameBits(y16, y));
        for (size_t k = 3; k < 26; ++k) EXPECT_EQ(out[k], ExpectedS16(y[k], -1)) << k;
        // The order-2 table uses only a[0] and a[1], and yb holds 2 history values and then 23
        // outputs.
        std::vector<float> table2(20), yb(25, 0.0f);
        std::vector<int16_t> outB(25, 9);
        dspIirRecursionTable(a.data(), 2, diagonal, table2.data());
        IirAt(level).biquadRecursionBlockS16(num.data(), yb.data(), 23, table2.data(), outB.data(), 0);
        std::vector<float> yf(25, 0.0f);
        IirAt(level).biquadRecursionBlock(num.data(), yf.data(), 23, table2.data());
        // Only the final two floats, the history a following block would read, must match the
        // float biquad.
        EXPECT_TRUE(SameBits({yb[23], yb[24]}, {yf[23], yf[24]}));
        EXPECT_EQ(outB[0], 9);
        // Outputs are compared from index 2, where the new samples start. The 16-bit values come
        // from the float biquad's outputs.
        for (size_t k = 2; k < 25; ++k) EXPECT_EQ(outB[k], ExpectedS16(yf[k], 0)) << k;
    }
}

TEST(IirLayouts, TwoSignalSection)
{
    const std::vector<float> ca = StableSections(1, 110), cb = StableSections(1, 111);
    std::vector<float> ta(32), tb(32);
    // Each DF1 table is built from one section's five coefficients into 32 floats.
    dspIirDf1Table(ca.data(), ta.data());
    dspIirDf1Table(cb.data(), tb.data());
    const std::vector<float> xa = RandomSignal(45, 112), xb = RandomSignal(45, 113);
    // Each history is laid out as h0, h1 for earlier inputs and h2, h3 for earlier outputs, and is
    // shifted that way at the end of the test.
    const std::vector<float> ha0 = {0.1f, -0.2f, 0.3f, 0.05f}, hb0 = {-0.4f, 0.2f, 0.0f, 0.6f};
    std::vector<double> ha(ha0.begin(), ha0.end()), hb(hb0.begin(), hb0.end());
    // ha and hb are later compared with the histories the kernel leaves, as the final state after
    // 45 samples.
    const std::vector<double> ya = CascadeDf1Reference(ca, xa, ha), yb = CascadeDf1Reference(cb, xb, hb);
    std::vector<float> first;
    for (DspProcessorLevel level : SseLevels()) {
        // dstA is the byte offset of the first destination from a 16-byte boundary.
        for (size_t dstA : {0u, 4u, 8u, 12u}) {
            SCOPED_TRACE(testing::Message() << DspLevelName(level) << " dstA " << dstA);
            std::vector<std::vector<float>> results;
            for (size_t other : {0u, 4u, 2u}) {
                // The second source sits 8 bytes from the first source's offset modulo 16, so the
                // sources never share alignment.
                GuardedBuffer sa(4 * 45, other), sb(4 * 45, (other + 8) % 16), da(4 * 45, dstA), db(4 * 45, other);
                sa.Load(xa.data(), 4 * 45);
                sb.Load(xb.data(), 4 * 45);
                std::vector<float> hA = ha0, hB = hb0;
                // The two signals are filtered together, each with its own table and history, and
                // the histories are updated in place.
                IirAt(level).biquadDf1Pair(sa.as<float>(), sb.as<float>(), da.as<float>(), db.as<float>(), 45, ta.data(), tb.data(), hA.data(),
                                           hB.data());
                EXPECT_TRUE(da.GuardsIntact() && db.GuardsIntact());
                const std::vector<float> outA = da.Read<float>(45), outB = db.Read<float>(45);
                EXPECT_TRUE(Near(outA, ya, 1e-6));
                EXPECT_TRUE(Near(outB, yb, 1e-6));
                EXPECT_TRUE(Near(hA, ha, 1e-6));
                EXPECT_TRUE(Near(hB, hb, 1e-6));
                std::vector<float> r = outA;
                r.insert(r.end(), outB.begin(), outB.end());
                r.insert(r.end(), hA.begin(), hA.end());
                r.insert(r.end(), hB.begin(), hB.end());
                results.push_back(r);
            }
            // Where the sources and dstB lie changes nothing.
            for (const auto& r : results) EXPECT_TRUE(SameBits(r, results.front()));
            // At one fixed dstA, every level must reproduce the first level's results.
            if (dstA == 8) {
                if (first.empty()) first = results.front();
                EXPECT_TRUE(SameBits(results.front(), first));
            }
            // The single steps before dstA's boundary: y = ((C7 h3 + C6 h2) + (C0 h0 + C1 h1)) + C2 x.
            float h[4] = {ha0[0], ha0[1], ha0[2], ha0[3]};
            // The count of single steps is (16 − dstA) % 16 / 4. That is 0 for dstA 0, 3 for 4, 2
            // for 8 and 1 for 12, the outputs written before da reaches a 16-byte boundary.
            for (size_t i = 0; i < (16 - dstA) % 16 / 4; ++i) {
                const float y = ((ta[28] * h[3] + ta[24] * h[2]) + (ta[0] * h[0] + ta[4] * h[1])) + ta[8] * xa[i];
                EXPECT_EQ(BitsOf(results.front()[i]), BitsOf(y)) << i;
                // The history shifts left, so h1 takes the new input and h3 the new output.
                h[0] = h[1], h[1] = xa[i], h[2] = h[3], h[3] = y;
            }
        }
    }
}

}  // namespace
