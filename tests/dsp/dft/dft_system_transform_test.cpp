// The system's own DFT: length 160, scale flag 8, the exponent -1 transform in place with the buffer the
// spec reports, as the MDCT filterbanks run it on every block. It allocates nothing and computes no sine
// or cosine per call, and runs exactly the kernel sequence of its level's plan.
//
// The test binary carries counting stand-ins for the C library's sine and cosine functions: every call
// from the library's code reaches them and is passed on to the C library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "dsp/dft/dft.h"
#include "dsp/dft/dft_kernels.h"
#include "dsp/memory.h"
#include "tests/dsp/dft/dft_reference.h"
#include "tests/dsp/dft/dft_test_util.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

namespace {

std::atomic<int> trigCalls{0};

template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// A stand-in that counts the call and passes it on to the C library's function of the same name.
#define DSP_COUNTING_STAND_IN(ret, name, params, args)                 \
    extern "C" ret name params noexcept                                \
    {                                                                  \
        static const auto next = Next<ret(*) params>(#name);           \
        ++trigCalls;                                                   \
        return next args;                                              \
    }

DSP_COUNTING_STAND_IN(double, sin, (double x), (x))
DSP_COUNTING_STAND_IN(double, cos, (double x), (x))
DSP_COUNTING_STAND_IN(void, sincos, (double x, double* s, double* c), (x, s, c))
DSP_COUNTING_STAND_IN(float, sinf, (float x), (x))
DSP_COUNTING_STAND_IN(float, cosf, (float x), (x))
DSP_COUNTING_STAND_IN(void, sincosf, (float x, float* s, float* c), (x, s, c))

using namespace zeltest;

namespace {

TEST(DftSystemTransform, Length160InverseInPlaceWithoutAllocationOrTrigonometry)
{
    const std::vector<float> x = RandomComplexSignal(160, 160);
    const std::vector<ComplexD> minus = ReferenceDft(x.data(), 160, -1);
    forEachDspLevel([&](DspProcessorLevel) {
        trigCalls = 0;
        DspDftSpec* spec = nullptr;
        ASSERT_EQ(dspDftCreate(&spec, 160, 8, 0), dspOk);
        EXPECT_GT(trigCalls.load(), 0) << "the set-up's sines and cosines are counted";
        int bytes = 0;
        ASSERT_EQ(dspDftGetBufferSize(spec, &bytes), dspOk);
        EXPECT_EQ(bytes, 1344);
        uint8_t* buffer = dspAllocBytes(bytes);
        std::vector<float> data = x, first;
        {
            HeapWatch watch;
            trigCalls = 0;
            for (int block = 0; block < 4; ++block) {
                data = x;
                ASSERT_EQ(dspDftInverse(reinterpret_cast<DspComplex32*>(data.data()), reinterpret_cast<DspComplex32*>(data.data()), spec, buffer),
                          dspOk);
                if (block == 0) first = data;
                EXPECT_TRUE(SameBits(data, first));
            }
            EXPECT_EQ(trigCalls.load(), 0);
            EXPECT_EQ(watch.attempts(), 0);
            EXPECT_EQ(watch.releases(), 0);
        }
        EXPECT_TRUE(CloseToReference(data.data(), minus, 1.0));
        dspFree(buffer);
        dspDftFree(spec);
    });
}

using FirstFn = void (*)(const float*, int, float*, int, int, const int32_t*);
using StageFn = void (*)(const float*, float*, int, int, const float*);
using InterleaveFn = void (*)(float*, int);

// The kernels of the SSE levels, level 1 first.
const FirstFn kFirst4[5] = {dspDftInvFirstRadix4_Sse2, dspDftInvFirstRadix4_Sse3, dspDftInvFirstRadix4_Ssse3,
                            dspDftInvFirstRadix4_Sse41, dspDftInvFirstRadix4_Avx};
const StageFn kRadix2[5] = {dspDftInvRadix2_Sse2, dspDftInvRadix2_Sse3, dspDftInvRadix2_Ssse3, dspDftInvRadix2_Sse41, dspDftInvRadix2_Avx};
const StageFn kRadix4[5] = {dspDftInvRadix4_Sse2, dspDftInvRadix4_Sse3, dspDftInvRadix4_Ssse3, dspDftInvRadix4_Sse41, dspDftInvRadix4_Avx};
const StageFn kRadix5[5] = {dspDftInvRadix5_Sse2, dspDftInvRadix5_Sse3, dspDftInvRadix5_Ssse3, dspDftInvRadix5_Sse41, dspDftInvRadix5_Avx};
const InterleaveFn kInterleaveBuilds[5] = {dspDftInterleave4C32_Sse2, dspDftInterleave4C32_Sse3, dspDftInterleave4C32_Ssse3,
                                     dspDftInterleave4C32_Sse41, dspDftInterleave4C32_Avx};

const float* Twiddles(const DspDftSpec* spec, int record) { return reinterpret_cast<const float*>(spec->plan[record].twiddles); }

// The transform gives the bits of its plan's kernel calls made one by one: SSE levels radix-4 first
// stage, radix 4, radix 5, radix 2 into the output, interleave; the generic level radix-5 first stage,
// radix 4 twice, radix 2.
TEST(DftSystemTransform, Length160RunsItsPlansKernelSequence)
{
    const std::vector<float> x = RandomComplexSignal(160, 1600);
    forEachDspLevel([&](DspProcessorLevel level) {
        DspDftSpec* spec = nullptr;
        ASSERT_EQ(dspDftCreate(&spec, 160, 8, 0), dspOk);
        std::vector<float> y(320), viaEntry = x;
        ASSERT_EQ(dspDftInverse(reinterpret_cast<DspComplex32*>(viaEntry.data()), reinterpret_cast<DspComplex32*>(viaEntry.data()), spec, nullptr),
                  dspOk);
        alignas(32) float W[320];
        const int32_t* index = spec->indexTable;
        if (level == dspLevelGeneric) {
            EXPECT_EQ(std::vector<int>({spec->plan[0].radix, spec->plan[1].radix, spec->plan[2].radix, spec->plan[3].radix}),
                      std::vector<int>({2, 4, 4, 5}));
            dspDftInvFirstRadix5_Generic(x.data(), 8, W, 4, 8, index);
            dspDftInvRadix4_Generic(W, W, 5, 8, Twiddles(spec, 2));
            dspDftInvRadix4_Generic(W, W, 20, 2, Twiddles(spec, 1));
            dspDftInvRadix2_Generic(W, y.data(), 80, 1, Twiddles(spec, 0));
        } else {
            EXPECT_EQ(std::vector<int>({spec->plan[0].radix, spec->plan[1].radix, spec->plan[2].radix, spec->plan[3].radix}),
                      std::vector<int>({2, 5, 4, 4}));
            const size_t l = static_cast<size_t>(level) - 1;
            kFirst4[l](x.data(), 10, W, 4, 10, index);
            kRadix4[l](W, W, 4, 10, Twiddles(spec, 2));
            kRadix5[l](W, W, 16, 2, Twiddles(spec, 1));
            kRadix2[l](W, y.data(), 80, 1, Twiddles(spec, 0));
            kInterleaveBuilds[l](y.data(), 160);
        }
        EXPECT_TRUE(SameBits(viaEntry, y));
        dspDftFree(spec);
    });
}

}  // namespace
