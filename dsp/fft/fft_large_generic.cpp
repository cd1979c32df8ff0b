// Generic build of the large-order transform (orders 11 and up): leaves of at most 1024 values, radix-2
// stages joining the leaves of orders 11 and 12, and column transforms four columns at a time. Products
// are formed in double, the generic builds' working precision, and rounded to single when stored.

#include <algorithm>

#include "dsp/arith_reduce.h"
#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_large.h"
#include "dsp/fft/fft_plan.h"
#include "dsp/fft/fft_radix.h"
#include "dsp/scalar_access.h"

namespace {

constexpr int kLevel = dspLevelGeneric;
// Rows of at most 2^10 = 1024 values are leaves, run straight through the radix passes with
// spec->twiddles.
constexpr int kLeafOrder = 10;

template <bool Fwd>
void passes(float* data, size_t n, const float* twiddles)
{
    if constexpr (Fwd)
        dspFftFwdPasses_Generic(data, static_cast<int>(n), twiddles);
    else
        dspFftInvPasses_Generic(data, static_cast<int>(n), twiddles);
}

// Scaling only the leaves is enough because every later stage is linear. For example, an inverse
// order-12 transform with flag 1 multiplies each 1024-value leaf, as 2048 floats, by 1/4096.
template <bool Fwd>
void scaleLeaf(const DspFftSpec* spec, float* leaf, size_t n)
{
    if (Fwd ? spec->scaleForward : spec->scaleInverse) dspMulConstF32InPlace_Generic(spec->scale, leaf, static_cast<int>(2 * n));
}

// Each round doubles span from 2 * subLength up to length, so 1024-value leaves joined into 4096
// values take spans 2048 and 4096. stride maps k onto the table's length/4 pairs, and each tile of
// k runs across every block before the next tile starts.
template <bool Fwd>
void combine(float* data, size_t length, size_t subLength, const float* table, size_t tile)
{
    for (size_t span = 2 * subLength; span <= length; span *= 2) {
        const size_t half = span / 2, quarter = span / 4, stride = length / span;
        for (size_t k0 = 0; k0 < half; k0 += tile)
            for (size_t block = 0; block < length; block += span)
                for (size_t k = k0; k < std::min(k0 + tile, half); ++k) {
                    // w^k for k below a quarter of the span from the table, above it turned by a quarter.
                    const size_t e = 2 * ((k < quarter ? k : k - quarter) * stride);
                    // For k at or above a quarter span, the pair for k - quarter is turned by a
                    // quarter. With span and length both 4096, k = 1500 reads pair 476, and the
                    // inverse turns (c, d) into (d, -c).
                    double c = table[e], d = Fwd ? -table[e + 1] : table[e + 1];
                    if (k >= quarter) {
                        const double t = c;
                        c = Fwd ? -d : d;
                        d = Fwd ? t : -t;
                    }
                    const size_t a = 2 * (block + k), h = a + 2 * half;
                    const double hr = scalar::load(data, h), hi = scalar::load(data, h + 1);
                    // u is the upper value times (c + i d). a + u and a - u overwrite both inputs,
                    // so the stage works in place.
                    const double ur = hr * c - hi * d, ui = hi * c + hr * d;
                    const double ar = scalar::load(data, a), ai = scalar::load(data, a + 1);
                    scalar::store(data, a, static_cast<float>(ar + ur));
                    scalar::store(data, a + 1, static_cast<float>(ai + ui));
                    scalar::store(data, h, static_cast<float>(ar - ur));
                    scalar::store(data, h + 1, static_cast<float>(ai - ui));
                }
    }
}

// Orders 11 and 12: 1024-value leaves (each scaled), then radix-2 stages up to the whole length.
template <bool Fwd>
void blocked(const DspFftSpec* spec, float* data, size_t n)
{
    constexpr size_t kLeaf = size_t{1} << kLeafOrder;
    for (size_t v = 0; v < n; v += kLeaf) {
        passes<Fwd>(data + 2 * v, kLeaf, spec->twiddles);
        scaleLeaf<Fwd>(spec, data + 2 * v, kLeaf);
    }
    combine<Fwd>(data, n, kLeaf, spec->quarterTwiddles, 256);
}

template <bool Fwd>
void step(const DspFftSpec* spec, float* data, int order, int depth, float* buffer)
{
    // Rows are transformed before the cross stage. depth picks the level and column tables and
    // goes up by one for each nested split.
    const int s = dspFftSplit[kLevel][order], r = order - s;
    const size_t rows = size_t{1} << s, rowLength = size_t{1} << r;
    for (size_t j = 0; j < rows; ++j) {
        float* row = data + 2 * j * rowLength;
        if (r <= kLeafOrder) {
            passes<Fwd>(row, rowLength, spec->twiddles);
            scaleLeaf<Fwd>(spec, row, rowLength);
        } else if (dspFftSplit[kLevel][r] == 0) {
            blocked<Fwd>(spec, row, rowLength);
        } else {
            step<Fwd>(spec, row, r, depth + 1, buffer);
        }
    }

    // Columns four at a time: each value times its twiddle (row position j, column q), an R-point
    // transform of every column (its rows are in bit-reversed order), and back into place.
    const float* p = spec->levelTables[depth];
    for (size_t q0 = 0; q0 < rowLength; q0 += 4) {
        for (size_t j = 0; j < rows; ++j)
            for (size_t i = 0; i < 4; ++i, p += 2) {
                const size_t at = 2 * (j * rowLength + q0 + i);
                const double xr = scalar::load(data, at), xi = scalar::load(data, at + 1);
                const double c = p[0], d = Fwd ? -p[1] : p[1];
                // The buffer holds four columns of rows complex values each, with column i
                // starting at float 2 * rows * i.
                buffer[2 * (rows * i + j)] = static_cast<float>(xr * c - xi * d);
                buffer[2 * (rows * i + j) + 1] = static_cast<float>(xi * c + xr * d);
            }
        for (size_t i = 0; i < 4; ++i) passes<Fwd>(buffer + 2 * rows * i, rows, spec->columnTwiddles[depth]);
        // Value k of each transformed column goes back to row k.
        for (size_t k = 0; k < rows; ++k)
            for (size_t i = 0; i < 4; ++i) {
                const size_t at = 2 * (k * rowLength + q0 + i);
                scalar::store(data, at, buffer[2 * (rows * i + k)]);
                scalar::store(data, at + 1, buffer[2 * (rows * i + k) + 1]);
            }
    }
}

template <bool Fwd>
void recursive(const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer)
{
    const size_t n = size_t{1} << order;
    // The whole vector is bit-reversed first, so every row and column stage then works in place on
    // dst.
    if (src == dst)
        dspFftBitReverseInPlace_Generic(dst, static_cast<int>(n), spec->bitReversal);
    else
        dspFftBitReverse_Generic(src, dst, static_cast<int>(n), spec->bitReversal);
    // A split of 0 for the top order sends it down the leaf-and-stage path.
    if (dspFftSplit[kLevel][order] != 0)
        step<Fwd>(spec, dst, order, 0, buffer);
    else
        blocked<Fwd>(spec, dst, n);
}

}  // namespace

// The exported wrappers fix the direction of the templates.
void dspFftFwdRecursive_Generic(const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer)
{
    recursive<true>(spec, src, dst, order, buffer);
}

void dspFftInvRecursive_Generic(const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer)
{
    recursive<false>(spec, src, dst, order, buffer);
}

void dspFftFwdRecursiveStep_Generic(const DspFftSpec* spec, float* data, int order, int depth, float* buffer)
{
    step<true>(spec, data, order, depth, buffer);
}

void dspFftInvRecursiveStep_Generic(const DspFftSpec* spec, float* data, int order, int depth, float* buffer)
{
    step<false>(spec, data, order, depth, buffer);
}

void dspFftFwdCombineStages_Generic(float* data, int length, int subLength, const float* table, int tile)
{
    combine<true>(data, static_cast<size_t>(length), static_cast<size_t>(subLength), table, static_cast<size_t>(tile));
}

void dspFftInvCombineStages_Generic(float* data, int length, int subLength, const float* table, int tile)
{
    combine<false>(data, static_cast<size_t>(length), static_cast<size_t>(subLength), table, static_cast<size_t>(tile));
}
