// Generic builds of the IIR state operations: taps and delay line only.

#include "dsp/iir/iir_setup.h"
#include "dsp/memory.h"

namespace {

struct GenericLevel {
    static constexpr bool kSseLayout = false;
    static uint8_t* allocBytes(int bytes) { return dspAllocBytes_Generic(bytes); }
    static void release(void* block) { dspFree_Generic(block); }
    static void copy(const float* src, float* dst, int len) { dspCopyF32_Generic(src, dst, len); }
    static void zero(float* dst, int len) { dspZeroF32_Generic(dst, len); }
    // The reciprocal of a0 in double, the generic build's working precision, whose range holds the
    // reciprocal of every float.
    static double reciprocal(float a0) { return 1.0 / static_cast<double>(a0); }
};

#define DSP_GENERIC_BUILD(name) name##_Generic

}  // namespace

DSP_IIR_STATE_BUILDS(GenericLevel, DSP_GENERIC_BUILD)
