#pragma once
// The mixed-radix drivers: a decimation-in-time transform over the plan of a DspDftSpec
// (dsp/dft/dft_setup.h) with the kernels of dsp/dft/dft_kernels.h. The first stage gathers the input in
// digit-reversed order through the index table and runs the butterflies of the final radix; each later
// stage combines the sub-transforms of one record with its twiddles; the stage of record 0 writes the
// result in natural order. A (sub)transform of at most 2000 points runs all its stages in one sweep; a
// longer one is split depth-first into its leading radix's sub-transforms first.
//
// Out of place the stages run in dst and the buffer holds only the prime kernels' scratch; in place
// they run in the buffer's first n values and the last stage writes dst, with the scratch from the
// first 32-byte boundary after them. The buffer is the spec's workBytes less the 32 bytes of slack,
// 32-byte aligned. Fwd computes the exponent +1 transform, Inv the exponent -1 one; neither scales.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dft/dft_spec.h"
#include "dsp/dispatch.h"

DSP_DECLARE_BUILDS(void, dspDftMixedRadixFwd, (const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, uint8_t* buffer));
DSP_DECLARE_BUILDS(void, dspDftMixedRadixInv, (const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, uint8_t* buffer));

// The sub-transform that starts at record depth (1 .. lastStage): input src[t stride(depth)] for
// t < radix(depth) subLength(depth), output at dst in the build's order (split-four in the SSE builds
// when the length is a multiple of 4).
DSP_DECLARE_BUILDS(void, dspDftMixedRadixFwdSub, (const DspDftSpec* spec, const float* src, float* dst, int depth, float* scratch));
DSP_DECLARE_BUILDS(void, dspDftMixedRadixInvSub, (const DspDftSpec* spec, const float* src, float* dst, int depth, float* scratch));
