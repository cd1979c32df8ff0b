// Operations whose builds must agree do agree: every build of this machine on the same inputs, bit for
// bit among the SSE builds, and with the generic build wherever it is not documented to differ (NaN
// payloads aside).

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "dsp/dsp.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// Odd length, so every kernel runs a tail; the complex cases use kLen / 2 = 500 pairs and leave
// the last float untouched.
constexpr int kLen = 1001;

struct Operation {
    const char* name;
    bool genericAgrees;  // false where the generic build is documented to differ
    bool sseAgree;       // false where the SSE builds differ among themselves (the square root's block size)
    // Each run writes the operation's result into out, first copying a source there when the
    // operation works in place.
    std::function<void(const float* a, const float* b, float* out)> run;
};

const Operation kOperations[] = {
    {"dspMoveF32", true, true, [](const float* a, const float*, float* out) { dspMoveF32(a, out, kLen); }},
    {"dspAddConstF32", true, true, [](const float* a, const float*, float* out) { dspAddConstF32(a, 0.3f, out, kLen); }},
    {"dspAddConstF32InPlace", true, true,
     [](const float* a, const float*, float* out) { dspCopyF32(a, out, kLen), dspAddConstF32InPlace(-7.5f, out, kLen); }},
    {"dspMulF32InPlace", true, true,
     [](const float* a, const float* b, float* out) { dspCopyF32(b, out, kLen), dspMulF32InPlace(a, out, kLen); }},
    {"dspMulConstF32", true, true, [](const float* a, const float*, float* out) { dspMulConstF32(a, 1.1f, out, kLen); }},
    {"dspSqrF32", true, true, [](const float* a, const float*, float* out) { dspSqrF32(a, out, kLen); }},
    {"dspSqrtF32InPlace", false, false,
     [](const float* a, const float*, float* out) { dspSqrF32(a, out, kLen), dspSqrtF32InPlace(out, kLen); }},
    {"dspMulConstF32InPlace", true, true,
     [](const float* a, const float*, float* out) { dspCopyF32(a, out, kLen), dspMulConstF32InPlace(3e-3f, out, kLen); }},
    {"dspAddF32", true, true, [](const float* a, const float* b, float* out) { dspAddF32(a, b, out, kLen); }},
    {"dspSubF32", true, true, [](const float* a, const float* b, float* out) { dspSubF32(a, b, out, kLen); }},
    {"dspAddProductConstF32", false, true,
     [](const float* a, const float* b, float* out) { dspCopyF32(b, out, kLen), dspAddProductConstF32(a, 0.7f, out, kLen); }},
    {"dspMinMaxF32", true, true, [](const float* a, const float*, float* out) { dspMinMaxF32(a, kLen, out, out + 1); }},
    {"dspNormL2F32", false, true, [](const float* a, const float*, float* out) { dspNormL2F32(a, kLen, out); }},
    {"dspMaxF32InPlace", true, true,
     [](const float* a, const float* b, float* out) { dspCopyF32(b, out, kLen), dspMaxF32InPlace(a, out, kLen); }},
    {"dspDivConstByF32InPlace", false, true,
     [](const float* a, const float*, float* out) { dspCopyF32(a, out, kLen), dspDivConstByF32InPlace(2.5f, out, kLen); }},
    {"dspClipMagnitudeF32InPlace", true, true,
     [](const float* a, const float*, float* out) { dspCopyF32(a, out, kLen), dspClipMagnitudeF32InPlace(out, kLen, 0.5f); }},
    {"dspMulC32", false, true,
     [](const float* a, const float* b, float* out) {
         dspMulC32(reinterpret_cast<const DspComplex32*>(a), reinterpret_cast<const DspComplex32*>(b),
                   reinterpret_cast<DspComplex32*>(out), kLen / 2);
     }},
    {"dspAddC32InPlace", true, true,
     [](const float* a, const float* b, float* out) {
         dspCopyF32(b, out, kLen);
         dspAddC32InPlace(reinterpret_cast<const DspComplex32*>(a), reinterpret_cast<DspComplex32*>(out), kLen / 2);
     }},
    {"dspConvertF32ToS16 and back", true, true,
     [](const float* a, const float*, float* out) {
         // A round trip through int16 and back, so the builds' narrowing and widening are compared
         // together.
         std::vector<int16_t> s(kLen);
         dspConvertF32ToS16(a, s.data(), kLen, 1, -15);
         dspConvertS16ToF32(s.data(), out, kLen, 15);
     }},
};

TEST(DspBuildsAgree, OnTheSameInputs)
{
    std::mt19937 rng(77);
    // Finite values only, of sizes whose products and sums stay in range: here the documented
    // differences (overflow, NaN handling, wide intermediates) cannot show, except where marked.
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    // Each vector has one extra element, so the runs that start at index 1 still have kLen values.
    std::vector<float> a(kLen + 1), b(kLen + 1);
    for (size_t i = 0; i < a.size(); ++i) a[i] = dist(rng), b[i] = dist(rng);
    // Zeros of both signs, so signed-zero handling is compared too.
    a[10] = b[10] = 0.0f;
    a[11] = -0.0f;
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        std::vector<std::vector<float>> results;
        // results holds one output per visited level, in visiting order; the code that follows
        // treats position 0 as the generic build and positions 1 onward as SSE builds.
        forEachDspLevel([&](DspProcessorLevel) {
            std::vector<float> out(kLen + 1, 0.0f);
            // One float past a 16-byte boundary, so every build runs its alignment steps.
            op.run(a.data() + 1, b.data() + 1, out.data() + 1);
            // out has kLen + 1 floats and each run writes from out + 1, so out[0] stays 0 unless a
            // kernel writes below its destination, which the comparison would then show.
            results.push_back(out);
        });
        // When the SSE builds agree, every position from 2 on must match position 1 bit for bit.
        // Otherwise position 1 is left out and positions 3 onward must match position 2, so the
        // build at position 1 may differ in the square root.
        for (size_t level = 2; level < results.size(); ++level) {
            if (op.sseAgree || level >= 3) {
                EXPECT_TRUE(SameBits(results[level], results[op.sseAgree ? 1 : 2])) << level;
            }
        }
        // The generic build is compared by value, not by bits, so NaN payloads may differ.
        if (op.genericAgrees && results.size() > 1) {
            EXPECT_TRUE(SameValues(results[0], results[1]));
        }
    }
}

TEST(DspBuildsAgree, LongVectorsTakeTheStreamingAndPrefetchingPaths)
{
    // Longer than every length from which the kernels write around the cache or prefetch past it.
    constexpr size_t n = 300001;
    std::mt19937 rng(78);
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    std::vector<float> a(n), b(n);
    for (size_t i = 0; i < n; ++i) a[i] = dist(rng), b[i] = dist(rng);
    const int len = static_cast<int>(n);
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        std::vector<float> out(n);
        ASSERT_EQ(dspAddF32(a.data(), b.data(), out.data(), len), dspOk);
        // Additions, differences and constant products round once per element in every build, so
        // every build must match the scalar float result bit for bit.
        EXPECT_TRUE(SameBits(out, Map(n, [&](size_t i) { return a[i] + b[i]; })));
        ASSERT_EQ(dspSubF32(a.data(), b.data(), out.data(), len), dspOk);
        EXPECT_TRUE(SameBits(out, Map(n, [&](size_t i) { return b[i] - a[i]; })));
        ASSERT_EQ(dspMulConstF32(a.data(), 0.3f, out.data(), len), dspOk);
        EXPECT_TRUE(SameBits(out, Map(n, [&](size_t i) { return a[i] * 0.3f; })));
        out = b;
        ASSERT_EQ(dspAddProductConstF32(a.data(), 0.3f, out.data(), len), dspOk);
        // The scaled add splits again: SSE rounds the product first, while the generic build
        // rounds the exact double sum once.
        EXPECT_TRUE(SameBits(out, Map(n, [&](size_t i) {
            return sse ? a[i] * 0.3f + b[i] : static_cast<float>(static_cast<double>(a[i]) * 0.3f + b[i]);
        })));
        out = a;
        ASSERT_EQ(dspAddConstF32InPlace(1.5f, out.data(), len), dspOk);
        EXPECT_TRUE(SameBits(out, Map(n, [&](size_t i) { return a[i] + 1.5f; })));
        out = a;
        ASSERT_EQ(dspMulConstF32InPlace(-2.5f, out.data(), len), dspOk);
        EXPECT_TRUE(SameBits(out, Map(n, [&](size_t i) { return a[i] * -2.5f; })));
        // 150000 complex pairs. Only the real part of each product is checked, against a per-build
        // formula like the scaled add's.
        const int complexLen = len / 2;
        ASSERT_EQ(dspMulC32(reinterpret_cast<const DspComplex32*>(a.data()), reinterpret_cast<const DspComplex32*>(b.data()),
                            reinterpret_cast<DspComplex32*>(out.data()), complexLen),
                  dspOk);
        for (size_t k = 0; k < static_cast<size_t>(complexLen); ++k) {
            const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
            const float re = sse ? ar * br - ai * bi : static_cast<float>(static_cast<double>(ar) * br - static_cast<double>(ai) * bi);
            ASSERT_EQ(BitsOf(out[2 * k]), BitsOf(re)) << k;
        }
    });
}

}  // namespace
