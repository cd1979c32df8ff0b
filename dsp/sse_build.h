#pragma once
// Included first by every dsp/*_sse.inc: names the builds of the level that DSP_SSE_LEVEL gives and
// checks that the file was compiled with that level's flags (its name ends in the level's suffix).

#include "dsp/processor.h"

#if !defined(DSP_SSE_LEVEL)
#error "define DSP_SSE_LEVEL (1 to 5) before including an SSE build"
#elif DSP_SSE_LEVEL == 1
#define DSP_BUILD(name) name##_Sse2
#elif DSP_SSE_LEVEL == 2
#define DSP_BUILD(name) name##_Sse3
#if !defined(__SSE3__)
#error "level-2 builds are compiled with -msse3 (file name ending _sse3.cpp)"
#endif
#elif DSP_SSE_LEVEL == 3
#define DSP_BUILD(name) name##_Ssse3
#if !defined(__SSSE3__)
#error "level-3 builds are compiled with -mssse3 (file name ending _ssse3.cpp)"
#endif
#elif DSP_SSE_LEVEL == 4
#define DSP_BUILD(name) name##_Sse41
#if !defined(__SSE4_1__)
#error "level-4 builds are compiled with -msse4.1 (file name ending _sse41.cpp)"
#endif
#elif DSP_SSE_LEVEL == 5
#define DSP_BUILD(name) name##_Avx
#if !defined(__AVX__)
#error "level-5 builds are compiled with -mavx (file name ending _avx.cpp)"
#endif
#else
#error "DSP_SSE_LEVEL must be 1 to 5"
#endif

#if DSP_SSE_LEVEL < 5 && defined(__AVX__)
#error "only level-5 files may be compiled with -mavx"
#endif

namespace {
constexpr DspProcessorLevel kDspLevel = static_cast<DspProcessorLevel>(DSP_SSE_LEVEL);
}
