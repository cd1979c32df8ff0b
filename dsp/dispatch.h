#pragma once
// Dispatch of the signal-processing library.
//
// Every operation `dspOp` has six builds, one per DspProcessorLevel (`dspOp_Generic`, `dspOp_Sse2`,
// `dspOp_Sse3`, `dspOp_Ssse3`, `dspOp_Sse41`, `dspOp_Avx`), and one dispatch entry `dspOp` that reads
// dspActiveLevel and jumps to the build in that slot of the operation's table. Builds never call entries:
// a build calls other operations' builds of its own level, so a call stays at the level it entered with.
//
// Adding an operation to family <family> (dsp/<family>.h and its files):
//   1. In dsp/<family>.h declare the entry and its builds:
//        DspStatus dspOp(const float* src, float* dst, int len);
//        DSP_DECLARE_BUILDS(DspStatus, dspOp, (const float* src, float* dst, int len));
//      Kernels that only the SSE builds call: DSP_DECLARE_SSE_BUILDS (levels 1 to 5). An operation whose
//      six builds are one level-independent function: DSP_DECLARE_SHARED_BUILDS (define only `_Generic`).
//   2. dsp/<family>_generic.cpp: `dspOp_Generic`, plain scalar C++ compiled without -m flags. Where the
//      result depends on the x87's wider intermediates, compute in double (53-bit x87 precision) or long
//      double (wider exponent range) and say which at the kernel.
//   3. dsp/<family>_sse.inc: the SSE builds, written once. Name each function DSP_BUILD(dspOp), call other
//      builds as DSP_BUILD(dspOther), branch on the constant kDspLevel where levels differ, and keep
//      helpers in an anonymous namespace (each level file must keep its own copy, compiled with its flags;
//      use intrinsics, not inline functions of other headers). The level files <family>_sse2.cpp,
//      _sse3.cpp, _ssse3.cpp, _sse41.cpp and _avx.cpp only define DSP_SSE_LEVEL and include the .inc;
//      CMake gives each its -m flags by its suffix.
//   4. dsp/<family>.cpp: the entry and its table, one line:
//        DSP_ENTRY(DspStatus, dspOp, (const float* src, float* dst, int len), (src, dst, len))
//   5. Test it at every level this machine supports with forEachDspLevel (tests/dsp/dsp_levels.h).

#include "dsp/processor.h"
#include "dsp/status.h"

#define DSP_DECLARE_SSE_BUILDS(ret, name, params) \
    ret name##_Sse2 params;                        \
    ret name##_Sse3 params;                        \
    ret name##_Ssse3 params;                       \
    ret name##_Sse41 params;                       \
    ret name##_Avx params

// Kernels that exist at levels 2 to 5 only.
#define DSP_DECLARE_SSE3_UP_BUILDS(ret, name, params) \
    ret name##_Sse3 params;                            \
    ret name##_Ssse3 params;                           \
    ret name##_Sse41 params;                           \
    ret name##_Avx params

#define DSP_DECLARE_BUILDS(ret, name, params) \
    ret name##_Generic params;                 \
    DSP_DECLARE_SSE_BUILDS(ret, name, params)

// One function serves every level; the level names refer to it.
#define DSP_DECLARE_SHARED_BUILDS(ret, name, params)    \
    ret name##_Generic params;                           \
    inline constexpr auto& name##_Sse2 = name##_Generic;  \
    inline constexpr auto& name##_Sse3 = name##_Generic;  \
    inline constexpr auto& name##_Ssse3 = name##_Generic; \
    inline constexpr auto& name##_Sse41 = name##_Generic; \
    inline constexpr auto& name##_Avx = name##_Generic

// The table of an operation's builds, slot i holding the build of level i, and its entry: one relaxed
// load of the level and a tail call with the caller's arguments untouched.
#define DSP_ENTRY(ret, name, params, args)                                                                \
    namespace {                                                                                          \
    constexpr ret(*const name##_Builds[dspLevelCount]) params = {                                        \
        name##_Generic, name##_Sse2, name##_Sse3, name##_Ssse3, name##_Sse41, name##_Avx};               \
    }                                                                                                    \
    ret name params { return name##_Builds[dspActiveLevel.load(std::memory_order_relaxed)] args; }
