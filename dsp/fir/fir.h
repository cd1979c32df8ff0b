#pragma once
// FIR filters: single rate (direct, or by FFT blocks above 63 taps) and integer-ratio multirate.
//
// A resampler by U/D with taps h (designed at the upsampled rate):
//
//   DspFirState* state = nullptr;
//   if (dspFirMultirateCreate(&state, h, L, U, 0, D, 0, nullptr) != dspOk) ...   // nothing written on failure
//   dspFirF32(in, out, count, state);     // reads count * D samples, writes count * U; calls continue one stream
//   dspFirSetDelayLine(state, nullptr);   // start a fresh stream
//   dspFirFree(state);                    // then the state is gone
//
// What a state computes (h[0] meets the newest sample; samples before the first input come from the
// delay line, zeros unless given):
//   single rate (U = D = 1): y[i] = sum_k h[k] x[i - k];
//   multirate: x[r] placed at upsampled position rU + a, zeros between, filtered by h, and sampled at
//              positions nD + c: y[n] = sum_k h[k] u[nD + c - k].
// Any split of a stream into calls gives the outputs of one call over all of it (up to rounding for a
// single-rate state that switches between the direct and the FFT-block method).
//
// A state is laid out for the level that creates it: set the processor level before the first create
// and keep it. A state is used by one thread at a time; different states may run on different threads.

#include <cstdint>

#include "dsp/dispatch.h"
#include "dsp/fir/fir_state.h"

// Makes a state. Checks in this order: -8 null state_out or taps; -26 L <= 0; -29 up or down <= 0; -28 a
// phase outside [0, factor); then -9 when memory is short (or the state would not fit in 2 GiB), or the
// real FFT's status when a single-rate state of more than 63 taps cannot set up its FFT block. delay: the
// history, newest sample first (L values single rate, ceil(L/up) multirate), or null for zeros.
// *state_out is written only on success.
DspStatus dspFirMultirateCreate(DspFirState** state_out, const float* taps, int L, int up, int upPhase, int down,
                                int downPhase, const float* delay);

// Filters count samples (single rate) or count blocks of `down` samples into count * up outputs. -8 a null
// pointer; -6 count <= 0, or count * max(up, down) above 2^31 - 1; -17 a state of no known kind (a freed
// one included). dst must not overlap src. Returns the FFT's status should a transform fail.
DspStatus dspFirF32(const float* src, float* dst, int count, DspFirState* state);

// The same within one array, which for a multirate state holds count * max(up, down) floats; the outputs
// are packed at its front. -9 when an upsampling state cannot copy its input; -17 also for the kinds that
// have no delay line.
DspStatus dspFirF32InPlace(float* srcdst, int count, DspFirState* state);

// -8 null; -17 neither single rate nor multirate. Loads the history (delayLength values, newest first) or
// clears it (null), so that the next call starts from it.
DspStatus dspFirSetDelayLine(DspFirState* state, const float* delay);

// -8 null; -17 no known kind. Clears the tag, so the record is refused from then on, and releases the
// block (and its FFT spec) when the create made it.
DspStatus dspFirFree(DspFirState* state);

DSP_DECLARE_BUILDS(DspStatus, dspFirMultirateCreate,
                   (DspFirState** state_out, const float* taps, int L, int up, int upPhase, int down, int downPhase,
                    const float* delay));
DSP_DECLARE_BUILDS(DspStatus, dspFirF32, (const float* src, float* dst, int count, DspFirState* state));
DSP_DECLARE_BUILDS(DspStatus, dspFirF32InPlace, (float* srcdst, int count, DspFirState* state));
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspFirSetDelayLine, (DspFirState* state, const float* delay));
DSP_DECLARE_SHARED_BUILDS(DspStatus, dspFirFree, (DspFirState* state));
