// Generic builds of the FFT table builders: swap-pair bit reversal, radix-4 triples, and the large tier
// of 1024-value leaves, column tables and bit-reversed twiddle matrices.

#include <algorithm>

#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_plan.h"
#include "dsp/fft/fft_table_math.h"
#include "dsp/fft/fft_tables.h"

namespace {

constexpr int kLevel = dspLevelGeneric;
constexpr int kLeafLimit = dspFftMediumLimit[kLevel];

// The blocked orders 11 and 12: the triples of order 10 and n/4 quarter pairs.
constexpr int blockedBytes(int order) { return dspAlign32(8 * ((1 << order) / 4)) + dspFftTwiddleTableBytes(10); }

// The tables of a blocked order: the order-10 triples for the leaves, then n/4 (cos, -sin) pairs of a
// circle of n for the radix-2 stages that join them.
uint8_t* buildBlocked(DspFftSpec* spec, int order, const float* sine, int sineOrder, uint8_t* dst)
{
    spec->twiddles = reinterpret_cast<float*>(dst);
    float* pairs = reinterpret_cast<float*>(dspFftBuildTwiddles_Generic(10, sine, sineOrder, spec->twiddles));
    spec->quarterTwiddles = pairs;
    const size_t quarter = (size_t{1} << order) / 4;
    for (size_t k = 0; k < quarter; ++k) {
        const fftmath::Twiddle w = fftmath::twiddle(sine, sineOrder, order, k);
        pairs[2 * k] = w.cos;
        pairs[2 * k + 1] = w.negSin;
    }
    return dspAlignUp32(pairs + 2 * quarter);
}

}  // namespace

uint8_t* dspFftBuildBitRevTable_Generic(int order, int32_t* dst)
{
    if (order < 2) return reinterpret_cast<uint8_t*>(dst);
    return fftmath::buildSwapPairs(order, dst);
}

uint8_t* dspFftBuildTwiddles_Generic(int order, const float* sine, int sineOrder, float* dst)
{
    const size_t quarter = (size_t{1} << order) / 4;
    for (size_t k = 0; k <= quarter; ++k) {
        for (size_t t = 1; t <= 3; ++t) {
            const fftmath::Twiddle w = fftmath::twiddle(sine, sineOrder, order, t * k);
            dst[6 * k + 2 * (t - 1)] = w.cos;
            dst[6 * k + 2 * (t - 1) + 1] = w.negSin;
        }
    }
    return dspAlignUp32(dst + 6 * (quarter + 1));
}

void dspFftTableWorkSizeLevel_Generic(int order, int depth, int* specBytes, int* initBytes, int* workBytes)
{
    const int s = dspFftSplit[kLevel][order], r = order - s;
    const int rows = 1 << s;
    if (r <= kLeafLimit)
        *specBytes += dspFftTwiddleTableBytes(r);
    else if (dspFftSplit[kLevel][r] != 0)
        dspFftTableWorkSizeLevel_Generic(r, depth + 1, specBytes, initBytes, workBytes);
    else
        *specBytes += blockedBytes(r);
    // The column triples and the twiddle matrix of n values; the set-up scratch holds four columns and
    // their bit-reversal table; the transform keeps four columns in the work buffer.
    *specBytes += dspFftTwiddleTableBytes(s) + 8 * (1 << order);
    *initBytes += dspFftQuarterTableBytes(s) + 32 * rows;
    *workBytes = std::max(*workBytes, 32 * rows);
}

void dspFftTableWorkSize_Generic(int order, int* specBytes, int* initBytes, int* workBytes)
{
    *specBytes = *initBytes = *workBytes = 0;
    if (dspFftSplit[kLevel][order] == 0)
        *specBytes = blockedBytes(order);
    else
        dspFftTableWorkSizeLevel_Generic(order, 0, specBytes, initBytes, workBytes);
}

uint8_t* dspFftBuildLevelTables_Generic(DspFftSpec* spec, int order, const float* sine, int sineOrder, int depth,
                                        uint8_t* dst, uint8_t* scratch)
{
    const int s = dspFftSplit[kLevel][order], r = order - s;
    const size_t rows = size_t{1} << s, rowLength = size_t{1} << r;
    uint8_t* end;
    if (r <= kLeafLimit) {
        spec->twiddles = reinterpret_cast<float*>(dst);
        end = dspFftBuildTwiddles_Generic(r, sine, sineOrder, spec->twiddles);
    } else if (dspFftSplit[kLevel][r] == 0) {
        end = buildBlocked(spec, r, sine, sineOrder, dst);
    } else {
        end = dspFftBuildLevelTables_Generic(spec, r, sine, sineOrder, depth + 1, dst, scratch);
    }
    spec->columnTwiddles[depth] = reinterpret_cast<float*>(end);
    float* matrix = reinterpret_cast<float*>(dspFftBuildTwiddles_Generic(s, sine, sineOrder, spec->columnTwiddles[depth]));
    spec->levelTables[depth] = matrix;

    // Four columns at a time: column i holds the twiddles of angle (j0 + i) j for j in natural order, is
    // put into bit-reversed order of j, and the four are interleaved, four values per j.
    float* columns = reinterpret_cast<float*>(scratch);
    int32_t* table = reinterpret_cast<int32_t*>(scratch + 32 * rows);
    dspFftBuildBitRevTable_Generic(s, table);
    float* out = matrix;
    for (size_t j0 = 0; j0 < rowLength; j0 += 4) {
        for (size_t i = 0; i < 4; ++i) {
            float* column = columns + 2 * rows * i;
            for (size_t j = 0; j < rows; ++j) {
                const fftmath::Twiddle w = fftmath::twiddle(sine, sineOrder, order, (j0 + i) * j);
                column[2 * j] = w.cos;
                column[2 * j + 1] = w.negSin;
            }
            dspFftBitReverseInPlace_Generic(column, static_cast<int>(rows), table);
        }
        for (size_t j = 0; j < rows; ++j)
            for (size_t i = 0; i < 4; ++i, out += 2) {
                out[0] = columns[2 * rows * i + 2 * j];
                out[1] = columns[2 * rows * i + 2 * j + 1];
            }
    }
    spec->workBytes = std::max(spec->workBytes, static_cast<int32_t>(32 * rows));
    return reinterpret_cast<uint8_t*>(matrix) + 8 * (rows * rowLength);
}

uint8_t* dspFftBuildTables_Generic(DspFftSpec* spec, int order, const float* sine, int sineOrder, uint8_t* dst,
                                   uint8_t* scratch)
{
    dspFftBuildBitRevTable_Generic(order, spec->bitReversal);
    spec->workBytes = 0;
    if (dspFftSplit[kLevel][order] == 0) return buildBlocked(spec, order, sine, sineOrder, dst);
    return dspFftBuildLevelTables_Generic(spec, order, sine, sineOrder, 0, dst, scratch);
}
