// The DFT rows of the codelet table, and the exact cases of the length-12 codelet (its variants against
// the double DFT and the relations between its builds are in the codelet tests of the FFT).

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "dsp/dft/codelets/codelet_table.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

struct Column {
    int n;
    DspCodelet fwd[dspLevelCount], inv[dspLevelCount];
    DspScaledCodelet fwdScaled[dspLevelCount], invScaled[dspLevelCount];
};
#define DSP_COLUMN(n)                                                                                \
    Column                                                                                           \
    {                                                                                                \
        n, DSP_LEVEL_BUILDS(dspDftCodeletFwd##n), DSP_LEVEL_BUILDS(dspDftCodeletInv##n),             \
            DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled##n), DSP_LEVEL_BUILDS(dspDftCodeletInvScaled##n) \
    }

// Lengths 1 and 2 serve both directions with their forward codelets.
const Column kColumns[] = {
    {1, DSP_LEVEL_BUILDS(dspDftCodeletFwd1), DSP_LEVEL_BUILDS(dspDftCodeletFwd1), DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled1),
     DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled1)},
    {2, DSP_LEVEL_BUILDS(dspDftCodeletFwd2), DSP_LEVEL_BUILDS(dspDftCodeletFwd2), DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled2),
     DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled2)},
    DSP_COLUMN(3),  DSP_COLUMN(4),  DSP_COLUMN(5),  DSP_COLUMN(6),  DSP_COLUMN(8),  DSP_COLUMN(12),
    DSP_COLUMN(16), DSP_COLUMN(7),  DSP_COLUMN(9),  DSP_COLUMN(10), DSP_COLUMN(11), DSP_COLUMN(13),
    DSP_COLUMN(14), DSP_COLUMN(15),
};

TEST(DftCodelets, DftRowsOfTheTable)
{
    for (int level = 0; level < dspLevelCount; ++level) {
        const DspDftCodeletRow& fwd = dspCodeletTable.dftForward[dspCodeletRow(level)];
        const DspDftCodeletRow& inv = dspCodeletTable.dftInverse[dspCodeletRow(level)];
        for (const Column& c : kColumns) {
            const int col = c.n - 1;
            EXPECT_EQ(fwd.plain[col], c.fwd[level]) << level << " " << c.n;
            EXPECT_EQ(fwd.scaled[col], c.fwdScaled[level]) << level << " " << c.n;
            EXPECT_EQ(inv.plain[col], c.inv[level]) << level << " " << c.n;
            EXPECT_EQ(inv.scaled[col], c.invScaled[level]) << level << " " << c.n;
        }
        // Every length from 1 to 16 has its column.
        EXPECT_EQ(std::size(kColumns), 16u);
    }
}

TEST(DftCodelets, Length12ExactCases)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const Column& c = kColumns[7];
        // (-1)^j: 12 at output 6, exactly zero elsewhere, in both directions.
        std::vector<float> x(24, 0.0f), y(24);
        for (size_t j = 0; j < 12; ++j) x[2 * j] = (j % 2) ? -1.0f : 1.0f;
        for (DspCodelet codelet : {c.fwd[level], c.inv[level]}) {
            codelet(x.data(), y.data());
            for (size_t k = 0; k < 12; ++k) {
                EXPECT_EQ(y[2 * k], k == 6 ? 12.0f : 0.0f) << k;
                EXPECT_EQ(y[2 * k + 1], 0.0f) << k;
            }
        }
        // A constant gives 12 times it at output 0 and, in the SSE builds, exact zeros elsewhere.
        std::fill(x.begin(), x.end(), 0.0f);
        for (size_t j = 0; j < 12; ++j) x[2 * j] = 0.5f, x[2 * j + 1] = -1.25f;
        c.fwd[level](x.data(), y.data());
        EXPECT_FLOAT_EQ(y[0], 6.0f);
        EXPECT_FLOAT_EQ(y[1], -15.0f);
        for (size_t k = 2; k < 24; ++k) {
            if (level == dspLevelGeneric)
                EXPECT_NEAR(y[k], 0.0f, 1e-6f) << k;
            else
                EXPECT_EQ(y[k], 0.0f) << k;
        }
    }
}

}  // namespace
