#pragma once
// Linear prediction: the coefficients a1..ap of the prediction-error filter A(z) = 1 + a1 z^-1 + ... +
// ap z^-p of a float signal, from its autocorrelation lags 0..p by the Levinson-Durbin recursion. The
// predictor of x[n] is -(a1 x[n-1] + ... + ap x[n-p]); for p = 1, a1 = -r1/r0.

#include "dsp/dispatch.h"

// Dispatch entry. Writes a1..ap to lpc_out[0 .. order-1]. -8 null lpc_out, then null src; -6 src_len <= 0,
// order <= 0, order > src_len; -9 no memory (orders from 63 keep their lags on the heap); the
// autocorrelation's error; -117 when the lags are not those of a positive-definite sequence (a zero
// signal, or a NaN among them), lpc_out then unspecified.
DspStatus dspLpcFromSignal(const float* src, int src_len, float* lpc_out, int order);
DSP_DECLARE_BUILDS(DspStatus, dspLpcFromSignal, (const float* src, int src_len, float* lpc_out, int order));

// The recursion over lags r[0 .. order]: a1..ap into lpc_out[0 .. order-1], the final prediction-error
// energy into *error_out. -8 null lags, then null lpc_out; -6 order <= 0; -8 null error_out; -9 no
// memory (orders from 64 keep their scratch on the heap); -117 when r[0] or the error energy after a step
// is not positive (NaN included), *error_out then unwritten. The same arithmetic at every level.
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspLevinsonDurbin, (const float* lags, float* lpc_out, int order, float* error_out));
