// The complex FFT against a double-precision reference: orders 0 to 22, both directions, in place and
// out of place, every scale flag, at every level this machine supports; forward then inverse; the builds
// that must agree bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dsp/fft/fft.h"
#include "dsp/memory.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"
#include "tests/support/build_kind.h"

using namespace zeltest;

namespace {

struct SpecHolder {
    DspFftSpec* spec = nullptr;
    SpecHolder(int order, int flag) { EXPECT_EQ(dspFftCreate(&spec, order, flag, 0), dspOk); }
    ~SpecHolder() { dspFftFree(spec); }
};

// The results of one level at one order: forward and inverse, out of place.
struct LevelResult {
    std::vector<float> forward, inverse;
};

// One spec at one level: forward and inverse out of place against the references, in place against the
// out-of-place bits, and forward then inverse. Up to order 16 the in-place inverse is also run on its own.
void CheckSpec(int order, int flag, const std::vector<float>& x, const std::vector<ComplexD>& reference, LevelResult& r)
{
    const size_t n = size_t{1} << order, bytes = 8 * n;
    const size_t offset = 4 * static_cast<size_t>(order % 3);  // 0, 4 or 8 bytes past a 64-byte boundary
    SpecHolder holder(order, flag);
    ASSERT_NE(holder.spec, nullptr);
    int bufferBytes = -1;
    ASSERT_EQ(dspFftGetBufferSize(holder.spec, &bufferBytes), dspOk);
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes) + 1);
    const double sf = ScaleOfFlag(flag, true, n), si = ScaleOfFlag(flag, false, n);

    // Out of place with the caller's buffer.
    GuardedBuffer src(bytes, offset), dst(bytes, (offset + 8) % 16);
    src.Load(x.data(), bytes);
    ASSERT_EQ(dspFftForward(src.as<DspComplex32>(), dst.as<DspComplex32>(), holder.spec, buffer.data()), dspOk);
    r.forward = dst.Read<float>(2 * n);
    ASSERT_EQ(dspFftInverse(src.as<DspComplex32>(), dst.as<DspComplex32>(), holder.spec, buffer.data()), dspOk);
    r.inverse = dst.Read<float>(2 * n);
    ASSERT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    ASSERT_TRUE(SameBits(src.Read<float>(2 * n), x)) << "src changed";
    EXPECT_TRUE(CloseToReference(r.forward.data(), reference, sf)) << "forward";
    // The exponent -1 transform is the exponent +1 one read backwards: y[k] = y+[(n - k) mod n].
    EXPECT_TRUE(CloseToReference(r.inverse.data(), reference, si, true)) << "inverse";

    // In place, the transform allocating its own buffer: the same bits; then back with the inverse.
    GuardedBuffer inPlace(bytes, offset);
    inPlace.Load(x.data(), bytes);
    ASSERT_EQ(dspFftForwardInPlace(inPlace.as<DspComplex32>(), holder.spec, nullptr), dspOk);
    EXPECT_TRUE(SameBits(inPlace.Read<float>(2 * n), r.forward)) << "forward in place";
    ASSERT_EQ(dspFftInverseInPlace(inPlace.as<DspComplex32>(), holder.spec, nullptr), dspOk);
    EXPECT_TRUE(CloseToSignal(inPlace.Read<float>(2 * n).data(), x, static_cast<double>(n) * sf * si))
        << "forward then inverse";
    if (order <= 16) {
        inPlace.Load(x.data(), bytes);
        ASSERT_EQ(dspFftInverseInPlace(inPlace.as<DspComplex32>(), holder.spec, nullptr), dspOk);
        EXPECT_TRUE(SameBits(inPlace.Read<float>(2 * n), r.inverse)) << "inverse in place";
    }
    ASSERT_TRUE(inPlace.GuardsIntact());
}

class FftAgainstReference : public ::testing::TestWithParam<OrderRange> {};

TEST_P(FftAgainstReference, BothDirectionsEveryPlacementAndFlag)
{
    // Orders 18 and 19 already take the recursive tier at every level.
    if (kSanitizedBuild && GetParam().first >= 20) GTEST_SKIP() << kSweepSkipped;
    for (int order = GetParam().first; order <= GetParam().last; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const size_t n = size_t{1} << order;
        const std::vector<float> x = RandomComplexSignal(n, 1000u + static_cast<uint32_t>(order));
        const std::vector<ComplexD> reference = ReferenceFft(x.data(), n, +1);
        ForFlagsAtEveryLevel<LevelResult>(
            order, 16, order, [&](DspProcessorLevel, int flag, LevelResult& r) { CheckSpec(order, flag, x, reference, r); },
            [](const LevelResult& r, const LevelResult& base, const std::string& what) {
                EXPECT_TRUE(SameBits(r.forward, base.forward)) << what << " forward";
                EXPECT_TRUE(SameBits(r.inverse, base.inverse)) << what << " inverse";
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, FftAgainstReference,
                         ::testing::Values(OrderRange{0, 10}, OrderRange{11, 14}, OrderRange{15, 16}, OrderRange{17, 17},
                                           OrderRange{18, 18}, OrderRange{19, 19}, OrderRange{20, 20}, OrderRange{21, 21},
                                           OrderRange{22, 22}),
                         OrderRangeName);

}  // namespace
