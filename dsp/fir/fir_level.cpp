/*
 * Gives each processor level one table of the FIR routines that the shared builders and filter
 * steps call, and dspFirLevel returns the entry for a level. Each entry's family and
 * interleavedRows flag tell the shared code which tap layouts to build. The generic entry carries
 * the double-precision loops and null taps64 routines. The Sse2 and Sse3 entries carry four-wide
 * kernels, and the Ssse3, Sse41 and Avx entries add taps64 and taps64Down10.
 */
#include "dsp/fir/fir_level.h"

#include "dsp/fir/fir_builders.h"
#include "dsp/fir/fir_kernels.h"
#include "dsp/memory.h"
#include "dsp/move_const.h"
#include "dsp/realfft/realfft.h"

namespace {

// Expands to one level's build of each service, in the field order of DspFirLevel from fftBlock to
// fftMul; a change to either order must be made in both.
#define DSP_FIR_SERVICES(S)                                                                                              \
    dspFirFftBlockF32_##S, dspCopyF32_##S, dspMoveF32_##S, dspZeroF32_##S, dspAllocF32_##S, dspAllocBytes_##S,           \
        dspAllocI32_##S, dspFree_##S, dspSetI32_##S, dspFill32_##S, dspRealFftCreate_##S, dspRealFftGetBufferSize_##S,                  \
        dspRealFftFree_##S, dspRealFftFwd_##S, dspRealFftInv_##S, dspRealFftMulSpectrum_##S

#define DSP_FIR_SSE_KERNELS(S) \
    dspFirDirectKernel_##S, dspFirMultirateWideKernel_##S, dspFirMultirateStrideKernel_##S, dspFirMultirateListKernel_##S

// Rows must sit at their level's value, since dspFirLevel indexes by level and never reads the
// level field.
const DspFirLevel kLevels[dspLevelCount] = {
    {dspLevelGeneric, DspFirTapFamily::reversedOnly, true, dspFirDirectLoop, dspFirWideLoop, dspFirStrideLoop,
     dspFirListLoop, nullptr, nullptr, DSP_FIR_SERVICES(Generic)},
    {dspLevelSse2, DspFirTapFamily::fourWide, false, DSP_FIR_SSE_KERNELS(Sse2), nullptr, nullptr, DSP_FIR_SERVICES(Sse2)},
    {dspLevelSse3, DspFirTapFamily::fourWide, false, DSP_FIR_SSE_KERNELS(Sse3), nullptr, nullptr, DSP_FIR_SERVICES(Sse3)},
    {dspLevelSsse3, DspFirTapFamily::shiftedCopies, false, DSP_FIR_SSE_KERNELS(Ssse3), dspFirTaps64F32_Ssse3,
     dspFirTaps64Down10F32_Ssse3, DSP_FIR_SERVICES(Ssse3)},
    {dspLevelSse41, DspFirTapFamily::shiftedCopies, false, DSP_FIR_SSE_KERNELS(Sse41), dspFirTaps64F32_Sse41,
     dspFirTaps64Down10F32_Sse41, DSP_FIR_SERVICES(Sse41)},
    {dspLevelAvx, DspFirTapFamily::shiftedCopies, false, DSP_FIR_SSE_KERNELS(Avx), dspFirTaps64F32_Avx,
     dspFirTaps64Down10F32_Avx, DSP_FIR_SERVICES(Avx)},
};

}  // namespace

const DspFirLevel& dspFirLevel(DspProcessorLevel level) { return kLevels[level]; }
