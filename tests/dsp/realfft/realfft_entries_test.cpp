// The real transforms' checks, work buffers and memory, and the spectra whose values are known exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsp/fft/fft_spec.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/realfft/realfft_builds.h"

using namespace zeltest;

namespace {

using Transform = DspStatus (*)(const float*, float*, const DspRealFftSpec*, uint8_t*);

// Collects a build's four entry points, so each check below runs on forward and inverse alike, in
// the packed and the ordered layout.
std::vector<Transform> AllTransforms(const RealFftBuild& b) { return {b.fwd, b.inv, b.fwdOrdered, b.invOrdered}; }

TEST(RealFftEntries, ChecksInTheirOrderWriteNothing)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const RealFftBuild& b = RealFftAt(level);
        // Order 7 with flag 2 gives a valid spec of 128 points; dst is filled with 3 so that any
        // write by a refused call shows.
        RealFftSpecHolder spec(level, 7, 2);
        std::vector<float> src(128, 1.0f), dst(128, 3.0f);
        // The copy differs from the valid spec only in its tag, so a refusal of it can come from
        // the tag check alone.
        DspRealFftSpec foreign = *spec.get();
        foreign.tag = dspFftSpecTag;
        for (Transform t : AllTransforms(b)) {
            // The spec pointer is checked first, then its tag, and only then src and dst: a
            // foreign spec with null buffers still reports the wrong tag rather than a null
            // pointer.
            EXPECT_EQ(t(nullptr, nullptr, nullptr, nullptr), dspErrNullPointer);
            EXPECT_EQ(t(nullptr, nullptr, &foreign, nullptr), dspErrWrongTag);
            EXPECT_EQ(t(nullptr, dst.data(), spec.get(), nullptr), dspErrNullPointer);
            EXPECT_EQ(t(src.data(), nullptr, spec.get(), nullptr), dspErrNullPointer);
            EXPECT_EQ(t(src.data(), dst.data(), &foreign, nullptr), dspErrWrongTag);
            // Passing dst as both source and target is refused for the tag just as the
            // out-of-place call is.
            EXPECT_EQ(t(dst.data(), dst.data(), &foreign, nullptr), dspErrWrongTag);
        }
        // Every refused call must have left dst at its fill of 3.
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](float v) { return v == 3.0f; }));
        // After free the spec is refused.
        DspRealFftSpec copy = *spec.get();
        // A copy with tag 0 gives the freed record's state while the holder's own spec stays as
        // created.
        copy.tag = 0;
        EXPECT_EQ(b.fwd(src.data(), dst.data(), &copy, nullptr), dspErrWrongTag);
    });
}

TEST(RealFftEntries, WorkBuffer)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const RealFftBuild& b = RealFftAt(level);
        // Codelet orders, the complex codelets, and the generic build's direct tier need no buffer: a
        // buffer given is not touched, and nothing is allocated.
        for (int order : {4, 6, 9}) {
            RealFftSpecHolder spec(level, order, 4);
            // Only specs that report no work bytes are tested here; an order whose build needs a
            // buffer is skipped.
            if (spec->workBytes != 0) continue;
            const size_t n = size_t{1} << order;
            std::vector<float> x(n, 0.5f), y(n);
            // A 256-byte guarded region at offset 5: RegionUntouched later proves no transform
            // wrote into it.
            GuardedBuffer buffer(256, 5);
            AllocatorWatch watch;
            // Each transform runs once with the caller's buffer and once with null; the watch
            // counts allocations across all eight calls.
            for (Transform t : AllTransforms(b)) EXPECT_EQ(t(x.data(), y.data(), spec.get(), buffer.data()), dspOk);
            for (Transform t : AllTransforms(b)) EXPECT_EQ(t(x.data(), y.data(), spec.get(), nullptr), dspOk);
            EXPECT_TRUE(buffer.RegionUntouched()) << order;
            EXPECT_EQ(watch.allocations, 0) << order;
        }
        // A null buffer where one is needed: one allocation a call, released before it returns; without
        // memory -9 and dst untouched.
        for (int order : {9, 15, 19}) {
            RealFftSpecHolder spec(level, order, 2);
            // The reverse of the loop above: only orders that do need a buffer reach the
            // allocation checks.
            if (spec->workBytes == 0) continue;
            const size_t n = size_t{1} << order;
            std::vector<float> x = RandomReal(n, 3), y(n, 7.0f);
            {
                AllocatorWatch watch;
                for (Transform t : AllTransforms(b)) EXPECT_EQ(t(x.data(), y.data(), spec.get(), nullptr), dspOk);
                // Four transforms, each allocating its own buffer once and releasing it before
                // returning, give exactly 4 and 4.
                EXPECT_EQ(watch.allocations, 4) << order;
                EXPECT_EQ(watch.releases, 4) << order;
            }
            std::fill(y.begin(), y.end(), 7.0f);
            // A watch built with 0 lets no allocation succeed, so every call below must fail for
            // memory.
            AllocatorWatch watch(0);
            for (Transform t : AllTransforms(b)) {
                EXPECT_EQ(t(x.data(), y.data(), spec.get(), nullptr), dspErrNoMemory) << order;
                // The in-place call on y must also fail cleanly, leaving its input, which is its
                // output, unchanged.
                EXPECT_EQ(t(y.data(), y.data(), spec.get(), nullptr), dspErrNoMemory) << order;
            }
            EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 7.0f; })) << order;
        }
    });
}

// Spectra known exactly: an impulse at sample 0 has X(k) = 1 everywhere; at sample 1 of eight,
// X(k) = exp(-i pi k/4), whose cos(pi/4) is 0x3F3504F3.
TEST(RealFftEntries, Impulses)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const RealFftBuild& b = RealFftAt(level);
        for (int order = 0; order <= 12; ++order) {
            const size_t n = size_t{1} << order;
            // Flag 8 leaves the forward transform unscaled, so an impulse's bins are exactly 1 and
            // 0.
            RealFftSpecHolder spec(level, order, 8);
            std::vector<float> x(n, 0.0f), packed(n), ordered(n);
            x[0] = 1;
            ASSERT_EQ(b.fwd(x.data(), packed.data(), spec.get(), nullptr), dspOk);
            ASSERT_EQ(b.fwdOrdered(x.data(), ordered.data(), spec.get(), nullptr), dspOk);
            for (size_t i = 0; i < n; ++i) {
                // The packed layout holds X(0) and X(N/2) in places 0 and 1, then re and im of
                // each bin; all reals are 1 and all imaginary parts 0, so places 0, 1 and every
                // even place hold 1.
                const float bin = i < 2 || i % 2 == 0 ? 1.0f : 0.0f;
                ASSERT_EQ(packed[i], bin) << order << " " << i;
                // The ordered layout is X(0), then re and im of each bin, then X(N/2) last; for N
                // = 8 the ones fall at 0, 1, 3, 5 and 7.
                ASSERT_EQ(ordered[i], i == 0 || i == n - 1 || i % 2 == 1 ? 1.0f : 0.0f) << order << " " << i;
            }
        }
        RealFftSpecHolder spec(level, 3, 8);
        const float c = FromBits(0x3F3504F3);
        std::vector<float> x = {0, 1, 0, 0, 0, 0, 0, 0}, y(8);
        ASSERT_EQ(b.fwd(x.data(), y.data(), spec.get(), nullptr), dspOk);
        // Packed: X(0) = 1, X(4) = -1, X(1) = (c, -c), X(2) = (0, -1), X(3) = (-c, -c).
        EXPECT_TRUE(SameValues(y, {1, -1, c, -c, 0, -1, -c, -c}));
        ASSERT_EQ(b.fwdOrdered(x.data(), y.data(), spec.get(), nullptr), dspOk);
        // The same bins in ordered form, with X(4) = -1 moved to the last place.
        EXPECT_TRUE(SameValues(y, {1, c, -c, 0, -1, -c, -c, -1}));
    });
}

TEST(RealFftEntries, OrdersZeroAndOne)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const RealFftBuild& b = RealFftAt(level);
        // Flag 4 scales by 1/sqrt(N), flag 8 not at all, flag 2 the inverse by 1/N.
        RealFftSpecHolder one(level, 0, 4), plainOne(level, 0, 8), two(level, 1, 2);
        float x = 5.0f, y = 0.0f;
        ASSERT_EQ(b.fwd(&x, &y, plainOne.get(), nullptr), dspOk);
        EXPECT_EQ(y, 5.0f);
        ASSERT_EQ(b.inv(&x, &y, one.get(), nullptr), dspOk);  // 1/sqrt(1)
        EXPECT_EQ(y, 5.0f);
        // N = 2: [x0 + x1, x0 - x1] both ways, the inverse scaled by 1/2.
        std::vector<float> v = {3, 1};
        ASSERT_EQ(b.fwd(v.data(), v.data(), two.get(), nullptr), dspOk);
        // Forward of {3, 1} in place: 3 + 1 = 4 and 3 - 1 = 2.
        EXPECT_EQ(v, (std::vector<float>{4, 2}));
        ASSERT_EQ(b.invOrdered(v.data(), v.data(), two.get(), nullptr), dspOk);
        // At N = 2 the packed and ordered layouts coincide, so the ordered inverse undoes the
        // packed forward: (4 + 2) / 2 = 3 and (4 - 2) / 2 = 1.
        EXPECT_EQ(v, (std::vector<float>{3, 1}));
    });
}

}  // namespace
