// Orders 23 to 27 against the double-precision reference, at every level: minutes of work and gigabytes
// of memory, so it runs only when ZEL_FFT_LONG=1 is set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp/fft/fft.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"

using namespace zeltest;

namespace {

TEST(FftLong, OrdersAboveTwentyTwo)
{
    const char* on = std::getenv("ZEL_FFT_LONG");
    // The test runs only when the variable is exactly "1"; any other value skips it.
    if (!on || std::string(on) != "1") GTEST_SKIP() << "set ZEL_FFT_LONG=1 to run orders 23 to 27";
    const int flags[4] = {8, 1, 2, 4};
    for (int order = 23; order <= 27; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const size_t n = size_t{1} << order;
        const std::vector<float> x = RandomComplexSignal(n, static_cast<uint32_t>(order));
        // The reference is computed once per order and shared by every level.
        const std::vector<ComplexD> reference = ReferenceFft(x.data(), n, +1);
        forEachDspLevel([&](DspProcessorLevel level) {
            // Rotating by order + level gives each level a different scaling flag from one order
            // to the next.
            const int flag = flags[(order + level) % 4];
            DspFftSpec* spec = nullptr;
            ASSERT_EQ(dspFftCreate(&spec, order, flag, 0), dspOk);
            const double dn = static_cast<double>(n);
            const double sf = flag == 2 ? 1 / dn : flag == 4 ? 1 / std::sqrt(dn) : 1;
            const double si = flag == 1 ? 1 / dn : flag == 4 ? 1 / std::sqrt(dn) : 1;
            std::vector<float> y(2 * n);
            ASSERT_EQ(dspFftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(y.data()), spec, nullptr), dspOk);
            EXPECT_TRUE(CloseToReference(y.data(), reference, sf)) << "forward, flag " << flag;
            y = x;
            ASSERT_EQ(dspFftInverseInPlace(reinterpret_cast<DspComplex32*>(y.data()), spec, nullptr), dspOk);
            // The inverse is compared with the +1 reference mirrored, at index (n - k) % n.
            EXPECT_TRUE(CloseToReference(y.data(), reference, si, true)) << "inverse in place, flag " << flag;
            ASSERT_EQ(dspFftForwardInPlace(reinterpret_cast<DspComplex32*>(y.data()), spec, nullptr), dspOk);
            // Inverse then forward returns x times n·sf·si. With flag 4 that is n·(1/√n)² = 1, and
            // with flag 8 it is n.
            EXPECT_TRUE(CloseToSignal(y.data(), x, dn * sf * si)) << "inverse then forward, flag " << flag;
            dspFftFree(spec);
        });
    }
}

}  // namespace
