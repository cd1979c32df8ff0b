/*
 * Defines the six IIR entries declared in iir.h; each DSP_ENTRY gives the return type, name and
 * parameter list, then the arguments handed on to the processor level's build.
 */
#include "dsp/iir/iir.h"

DSP_ENTRY(DspStatus, dspIirCreate, (DspIirState** state_out, const float* taps, int order, const float* delay_or_null),
          (state_out, taps, order, delay_or_null))
DSP_ENTRY(DspStatus, dspIirFree, (DspIirState* state), (state))
DSP_ENTRY(DspStatus, dspIirGetDelayLine, (const DspIirState* state, float* delay_out), (state, delay_out))
DSP_ENTRY(DspStatus, dspIirSetDelayLine, (DspIirState* state, const float* delay_or_null), (state, delay_or_null))
DSP_ENTRY(DspStatus, dspIirF32, (const float* src, float* dst, int len, DspIirState* state), (src, dst, len, state))
DSP_ENTRY(DspStatus, dspIirF32InPlace, (float* srcdst, int len, DspIirState* state), (srcdst, len, state))
