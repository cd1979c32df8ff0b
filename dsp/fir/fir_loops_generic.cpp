// The generic build's FIR loops: the kernels' walks over the same tables (mode-2/3 rows interleaved by
// fours), every output summed in double from 0, in tap order, and rounded once when stored.

#include "dsp/fir/fir_level.h"

// y[i] is the sum of reversedTaps[k] * x[i + k] over k < len, so x must hold count + len - 1
// samples; four outputs share each tap read, and what is left of count is done one at a time.
void dspFirDirectLoop(const float* reversedTaps, const float* x, float* y, int count, int len, int)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int k = 0; k < len; ++k) {
            const double r = reversedTaps[k];
            s0 += r * x[i + k];
            s1 += r * x[i + k + 1];
            s2 += r * x[i + k + 2];
            s3 += r * x[i + k + 3];
        }
        y[i] = static_cast<float>(s0);
        y[i + 1] = static_cast<float>(s1);
        y[i + 2] = static_cast<float>(s2);
        y[i + 3] = static_cast<float>(s3);
    }
    for (; i < count; ++i) {
        double s = 0.0;
        for (int k = 0; k < len; ++k) s += static_cast<double>(reversedTaps[k]) * x[i + k];
        y[i] = static_cast<float>(s);
    }
}

int32_t dspFirWideLoop(const float* taps4, const float* x, float* y, int count, const int32_t* table, const int32_t* tableEnd,
                       int32_t offset, int32_t perGroup)
{
    // table holds U steps and one more at tableEnd, added once per cycle of U groups. Each group
    // of four outputs reads perGroup four-float groups of taps4, one float per output. Example, U
    // = 2, count 8: groups 0 and 1 add table[0] and table[1], then table[2] is added and the taps
    // restart for groups 2 and 3.
    const int U = static_cast<int>(tableEnd - table);
    const float* t = taps4;
    int k = 0;
    for (int g = 0; g < count; g += 4) {
        offset += table[k];
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (int j = 0; j < perGroup; ++j, t += 4) {
            const double v = x[offset + j];
            for (int m = 0; m < 4; ++m) s[m] += v * t[m];
        }
        for (int m = 0; m < 4; ++m) y[g + m] = static_cast<float>(s[m]);
        if (++k == U) {
            offset += table[U];
            k = 0;
            t = taps4;
        }
    }
    // The advanced offset is returned for the next call; k and t start over at each call.
    return offset;
}

int32_t dspFirStrideLoop(const float* taps, const float* x, float* y, int count, int32_t offset, int32_t perOutput, int32_t stride)
{
    for (int g = 0; g < count; g += 4) {
        for (int m = 0; m < 4; ++m) {
            const float* w = x + offset + m * stride;
            double s = 0.0;
            // Only every fourth float of taps is read, one row shared by all four outputs, whose
            // windows start stride floats apart.
            for (int i = 0; i < perOutput; ++i) s += static_cast<double>(w[i]) * taps[4 * i];
            y[g + m] = static_cast<float>(s);
        }
        offset += 4 * stride;
    }
    return offset;
}

int32_t dspFirListLoop(const float* taps, const float* x, float* y, int count, const int32_t* table, const int32_t* tableEnd,
                       int32_t base, int32_t perOutput)
{
    const int C = static_cast<int>(tableEnd - table);
    // table holds C window offsets taken four at a time, and the step stored at tableEnd is added
    // to base after the C-th.
    const int32_t step = *tableEnd;
    int r = 0;
    for (int g = 0; g < count; g += 4) {
        // Each four rows are interleaved, with tap i of row l at rows[4 * i + l]; the 64-bit
        // product keeps the row offset from overflowing int.
        const float* rows = taps + 4 * static_cast<int64_t>(r / 4) * perOutput;
        for (int l = 0; l < 4; ++l) {
            const float* w = x + base + table[r + l];
            double s = 0.0;
            for (int i = 0; i < perOutput; ++i) s += static_cast<double>(w[i]) * rows[4 * i + l];
            y[g + l] = static_cast<float>(s);
        }
        r += 4;
        if (r == C) {
            r = 0;
            base += step;
        }
    }
    return base;
}
