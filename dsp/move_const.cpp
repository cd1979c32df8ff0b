/*
 * Defines the four public entries through DSP_ENTRY, each with its parameter list and the argument
 * list forwarded to the build chosen for the active level.
 */
#include "dsp/move_const.h"

DSP_ENTRY(DspStatus, dspMoveF32, (const float* src, float* dst, int len), (src, dst, len))
DSP_ENTRY(DspStatus, dspAddConstF32, (const float* src, float value, float* dst, int len), (src, value, dst, len))
DSP_ENTRY(DspStatus, dspAddConstF32InPlace, (float value, float* srcdst, int len), (value, srcdst, len))
DSP_ENTRY(DspStatus, dspMulF32InPlace, (const float* src, float* srcdst, int len), (src, srcdst, len))
