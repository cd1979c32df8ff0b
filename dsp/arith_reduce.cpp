/*
 * Defines the public entries declared in arith_reduce.h, one DSP_ENTRY per operation, each given
 * its return type, name, parameter list and the argument list it passes on.
 */
#include "dsp/arith_reduce.h"

DSP_ENTRY(DspStatus, dspMulConstF32InPlace, (float value, float* srcdst, int len), (value, srcdst, len))
DSP_ENTRY(DspStatus, dspMinMaxF32, (const float* src, int len, float* min_out, float* max_out),
          (src, len, min_out, max_out))
DSP_ENTRY(DspStatus, dspAddF32, (const float* src1, const float* src2, float* dst, int len), (src1, src2, dst, len))
DSP_ENTRY(DspStatus, dspSubF32, (const float* src1, const float* src2, float* dst, int len), (src1, src2, dst, len))
DSP_ENTRY(DspStatus, dspNormL2F32, (const float* src, int len, float* norm_out), (src, len, norm_out))
DSP_ENTRY(DspStatus, dspAddProductConstF32, (const float* src, float value, float* srcdst, int len),
          (src, value, srcdst, len))
