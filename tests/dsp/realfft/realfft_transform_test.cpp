// The real FFT against double-precision references: packed and ordered spectra of orders 0 to 20, both
// directions, in place and out of place, every scale flag, at every level this machine supports;
// forward then inverse; the levels that must agree bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/realfft/realfft_builds.h"
#include "tests/support/build_kind.h"

using namespace zeltest;

namespace {

// The factor a flag applies to each direction.
double ScaleOf(int flag, bool forward, size_t n)
{
    switch (flag) {
    case 4: return 1.0 / std::sqrt(static_cast<double>(n));
    case 1: return forward ? 1.0 / static_cast<double>(n) : 1.0;
    case 2: return forward ? 1.0 : 1.0 / static_cast<double>(n);
    default: return 1.0;
    }
}

// The ordered layout of a packed spectrum, as floats.
std::vector<float> OrderedOf(std::vector<float> packed)
{
    if (packed.size() > 2) {
        const float nyquist = packed[1];
        packed.erase(packed.begin() + 1);
        packed.push_back(nyquist);
    }
    return packed;
}

std::vector<double> Widened(const std::vector<float>& x) { return std::vector<double>(x.begin(), x.end()); }

// What one order's references are: a signal and its spectrum, a packed spectrum and its inverse.
struct References {
    std::vector<float> x;
    std::vector<double> packed, ordered;
    std::vector<float> y;  // a packed spectrum
    std::vector<double> inverse;
};

References MakeReferences(int order)
{
    const size_t n = size_t{1} << order;
    References r;
    r.x = RandomReal(n, 100u + static_cast<uint32_t>(order));
    const std::vector<ComplexD> spectrum = RealSpectrum(r.x);
    r.packed = Packed(spectrum, n);
    r.ordered = Ordered(spectrum, n);
    r.y = RandomReal(n, 200u + static_cast<uint32_t>(order));
    r.inverse = RealInverse(r.y);
    return r;
}

// The results of one level at one order and flag, out of place.
struct LevelResult {
    std::vector<float> packed, ordered, inverse;
};

void CheckSpec(DspProcessorLevel level, int order, int flag, const References& ref, LevelResult& r)
{
    const RealFftBuild& b = RealFftAt(level);
    const size_t n = size_t{1} << order, bytes = 4 * n;
    const size_t offset = 4 * static_cast<size_t>(order % 4);  // 0 to 12 bytes past a 64-byte boundary
    RealFftSpecHolder spec(level, order, flag);
    ASSERT_NE(spec.get(), nullptr);
    int bufferBytes = -1;
    ASSERT_EQ(b.getBufferSize(spec.get(), &bufferBytes), dspOk);
    // The caller's buffer of exactly the size asked for, at an odd address: the transforms stay inside it.
    GuardedBuffer buffer(static_cast<size_t>(bufferBytes), 1 + static_cast<size_t>(order % 31));
    const double sf = ScaleOf(flag, true, n), si = ScaleOf(flag, false, n);

    // Forward, out of place.
    GuardedBuffer src(bytes, offset), dst(bytes, (offset + 4) % 16);
    src.Load(ref.x.data(), bytes);
    ASSERT_EQ(b.fwd(src.as<float>(), dst.as<float>(), spec.get(), buffer.data()), dspOk);
    r.packed = dst.Read<float>(n);
    ASSERT_EQ(b.fwdOrdered(src.as<float>(), dst.as<float>(), spec.get(), buffer.data()), dspOk);
    r.ordered = dst.Read<float>(n);
    ASSERT_TRUE(SameBits(src.Read<float>(n), ref.x)) << "src changed";
    EXPECT_TRUE(CloseToReal(r.packed, ref.packed, sf)) << "packed forward";
    EXPECT_TRUE(CloseToReal(r.ordered, ref.ordered, sf)) << "ordered forward";
    EXPECT_TRUE(SameBits(r.ordered, OrderedOf(r.packed))) << "ordered against packed";

    // Inverse of another spectrum, out of place; src is not written.
    src.Load(ref.y.data(), bytes);
    ASSERT_EQ(b.inv(src.as<float>(), dst.as<float>(), spec.get(), buffer.data()), dspOk);
    r.inverse = dst.Read<float>(n);
    ASSERT_TRUE(SameBits(src.Read<float>(n), ref.y)) << "src changed";
    EXPECT_TRUE(CloseToReal(r.inverse, ref.inverse, si)) << "packed inverse";
    const std::vector<float> yOrdered = OrderedOf(ref.y);
    src.Load(yOrdered.data(), bytes);
    ASSERT_EQ(b.invOrdered(src.as<float>(), dst.as<float>(), spec.get(), buffer.data()), dspOk);
    EXPECT_TRUE(SameBits(dst.Read<float>(n), r.inverse)) << "ordered inverse";
    ASSERT_TRUE(SameBits(src.Read<float>(n), yOrdered)) << "src changed";
    ASSERT_TRUE(src.GuardsIntact() && dst.GuardsIntact() && buffer.GuardsIntact());

    // In place, the transforms allocating their own buffers: the same bits; then back.
    GuardedBuffer inPlace(bytes, offset);
    inPlace.Load(ref.x.data(), bytes);
    ASSERT_EQ(b.fwdOrdered(inPlace.as<float>(), inPlace.as<float>(), spec.get(), nullptr), dspOk);
    EXPECT_TRUE(SameBits(inPlace.Read<float>(n), r.ordered)) << "ordered forward in place";
    ASSERT_EQ(b.invOrdered(inPlace.as<float>(), inPlace.as<float>(), spec.get(), nullptr), dspOk);
    EXPECT_TRUE(CloseToReal(inPlace.Read<float>(n), Widened(ref.x), static_cast<double>(n) * sf * si)) << "ordered there and back";
    inPlace.Load(ref.x.data(), bytes);
    ASSERT_EQ(b.fwd(inPlace.as<float>(), inPlace.as<float>(), spec.get(), nullptr), dspOk);
    EXPECT_TRUE(SameBits(inPlace.Read<float>(n), r.packed)) << "forward in place";
    ASSERT_EQ(b.inv(inPlace.as<float>(), inPlace.as<float>(), spec.get(), nullptr), dspOk);
    EXPECT_TRUE(CloseToReal(inPlace.Read<float>(n), Widened(ref.x), static_cast<double>(n) * sf * si)) << "there and back";
    inPlace.Load(ref.y.data(), bytes);
    ASSERT_EQ(b.inv(inPlace.as<float>(), inPlace.as<float>(), spec.get(), nullptr), dspOk);
    EXPECT_TRUE(SameBits(inPlace.Read<float>(n), r.inverse)) << "inverse in place";
    ASSERT_TRUE(inPlace.GuardsIntact());
}

class RealFftAgainstReference : public ::testing::TestWithParam<OrderRange> {};

TEST_P(RealFftAgainstReference, BothLayoutsBothDirectionsEveryFlag)
{
    // Order 19 already takes the recursive tier of the complex FFT at every level.
    if (kSanitizedBuild && GetParam().first >= 20) GTEST_SKIP() << kSweepSkipped;
    for (int order = GetParam().first; order <= GetParam().last; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const References ref = MakeReferences(order);
        // The SSE codelets and recombination give the same bits at every level, so the levels agree where
        // their complex FFTs of half the length do.
        ForFlagsAtEveryLevel<LevelResult>(
            order, 14, order - 1, [&](DspProcessorLevel level, int flag, LevelResult& r) { CheckSpec(level, order, flag, ref, r); },
            [](const LevelResult& r, const LevelResult& base, const std::string& what) {
                EXPECT_TRUE(SameBits(r.packed, base.packed)) << what << " forward";
                EXPECT_TRUE(SameBits(r.inverse, base.inverse)) << what << " inverse";
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RealFftAgainstReference,
                         ::testing::Values(OrderRange{0, 10}, OrderRange{11, 14}, OrderRange{15, 16}, OrderRange{17, 17},
                                           OrderRange{18, 18}, OrderRange{19, 19}, OrderRange{20, 20}),
                         OrderRangeName);

}  // namespace
