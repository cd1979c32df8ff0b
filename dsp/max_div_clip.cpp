/*
 * Declares the dispatch entries of in-place maximum, constant-by-element division and magnitude
 * clipping.
 */
#include "dsp/max_div_clip.h"

DSP_ENTRY(DspStatus, dspMaxF32InPlace, (const float* src, float* srcdst, int len), (src, srcdst, len))
DSP_ENTRY(DspStatus, dspDivConstByF32InPlace, (float value, float* srcdst, int len), (value, srcdst, len))
DSP_ENTRY(DspStatus, dspClipMagnitudeF32InPlace, (float* srcdst, int len, float level), (srcdst, len, level))
