#pragma once
// The bit-reversal and twiddle tables of one order as a build of the FFT makes them, in 32-byte aligned
// storage, for the tests of the kernels that read them.

#include <cstdint>
#include <vector>

#include "dsp/fft/fft_spec.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/processor.h"
#include "tests/dsp/dsp_levels.h"

namespace zeltest {

struct FftTables {
    std::vector<uint8_t> storage;
    int32_t* bitReversal;
    float* twiddles;
    FftTables(DspProcessorLevel level, int order) : storage(static_cast<size_t>(12 << order) + 4096)
    {
        using BuildBitRev = uint8_t* (*)(int, int32_t*);
        using BuildTwiddles = uint8_t* (*)(int, const float*, int, float*);
        static const BuildBitRev kBuildBitRev[] = DSP_LEVEL_BUILDS(dspFftBuildBitRevTable);
        static const BuildTwiddles kBuildTwiddles[] = DSP_LEVEL_BUILDS(dspFftBuildTwiddles);
        bitReversal = reinterpret_cast<int32_t*>(dspAlignUp32(storage.data()));
        twiddles = reinterpret_cast<float*>(kBuildBitRev[level](order, bitReversal));
        if (order < 2) twiddles = reinterpret_cast<float*>(dspAlignUp32(bitReversal + 2));
        std::vector<float> sine(order > 10 ? (size_t{1} << order) / 4 + 1 : 0);
        if (order > 10) dspFftBuildSineTable_Generic(order, sine.data());
        kBuildTwiddles[level](order, order > 10 ? sine.data() : dspFftQuarterSineTable, order > 10 ? order : 10, twiddles);
    }
};

}  // namespace zeltest
