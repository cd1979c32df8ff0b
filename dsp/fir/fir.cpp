// The FIR dispatch entries, and the free and delay-line operations that every level shares.

#include "dsp/fir/fir.h"

#include <cstring>

#include "dsp/memory.h"
#include "dsp/realfft/realfft.h"

// Loads or clears the history of a single-rate or multirate state; the kinds created without a
// delay line get dspErrWrongTag.
DspStatus dspFirSetDelayLine_Generic(DspFirState* state, const float* delay)
{
    if (!state) return dspErrNullPointer;
    if (state->tag != dspFirTagSingleRate && state->tag != dspFirTagMultirate) return dspErrWrongTag;
    // Reset in both branches, so the next call starts from slot 0 of the line written below.
    state->delayIndex = 0;
    const int n = state->delayLength;
    if (delay) {
        // Newest first in the caller's array, oldest first in the delay line; bit patterns kept.
        for (int j = 0; j < n; ++j) std::memcpy(state->delayLine + j, delay + (n - 1 - j), sizeof(float));
    } else {
        // A null delay gives a history of delayLength zeros.
        dspZeroF32_Generic(state->delayLine, n);
    }
    return dspOk;
}

DspStatus dspFirFree_Generic(DspFirState* state)
{
    if (!state) return dspErrNullPointer;
    // All four kinds are accepted, with or without a delay line.
    switch (state->tag) {
    case dspFirTagSingleRate:
    case dspFirTagMultirate:
    case dspFirTagSingleRateNoDelay:
    case dspFirTagMultirateNoDelay:
        break;
    default:
        return dspErrWrongTag;
    }
    // Cleared first, so any later call that still sees this record returns dspErrWrongTag.
    state->tag = 0;
    // Only a block the create allocated is released; the FFT spec goes first, because its pointer
    // is stored inside the block.
    if (state->ownsBlock) {
        if (state->fftSpec) dspRealFftFree_Generic(state->fftSpec);
        dspFree_Generic(state);
    }
    return dspOk;
}

DSP_ENTRY(DspStatus, dspFirMultirateCreate,
          (DspFirState** state_out, const float* taps, int L, int up, int upPhase, int down, int downPhase, const float* delay),
          (state_out, taps, L, up, upPhase, down, downPhase, delay))
DSP_ENTRY(DspStatus, dspFirF32, (const float* src, float* dst, int count, DspFirState* state), (src, dst, count, state))
DSP_ENTRY(DspStatus, dspFirF32InPlace, (float* srcdst, int count, DspFirState* state), (srcdst, count, state))
DSP_ENTRY(DspStatus, dspFirSetDelayLine, (DspFirState* state, const float* delay), (state, delay))
DSP_ENTRY(DspStatus, dspFirFree, (DspFirState* state), (state))
