#pragma once
// The FIR state builders that dspFirMultirateCreate of each level calls (no dispatch entries), and the
// quantities they derive.
//
// Single-rate block (FI01), each area on a 16-byte boundary after the record: reversed taps (levels 3 to
// 5: four rows of roundup4(L + 3) floats, row k holding k zeros, h[L-1] .. h[0], zeros; other levels one
// row of roundup4(L) floats, zeros after the taps); the delay line, roundup4(3L + 4) floats; four spare
// floats; the four-wide taps, 4 roundup4(L) floats, h[i] four times at 4i (not in the generic build);
// above 63 taps the taps spectrum (N floats), the FFT work buffer and the FFT block (N floats); scratch.
//
// Multirate block (FI03): reversed taps, roundup4(L) floats; the mode's taps, 4W floats; the phase table,
// U + 1 (mode 1) or 4U + 1 (modes 2, 3) entries rounded up to a multiple of 4; the delay line, P + H + 1
// floats rounded up likewise; scratch.
//
// Mode 1 (U = 1 and L > 3D, or U > 1 and 7L > 9D): group k of a cycle (outputs 4k .. 4k + 3) reads E
// consecutive buffer samples from t_k; lane m of its vector e holds h[L - 1 - v_k - eU + mD] (0 outside
// the taps). Step table: t_0, t_k - t_{k-1}, and a closing step; the U + 1 entries add up to 4D.
// Modes 2 (U = 1) and 3 (U > 1): output l of a cycle reads P samples from offset entry l with its own
// row of taps (oldest sample first, zeros at the end); entry 4U is 4D. The SSE builds store row after
// row; the generic build interleaves the four rows of a group per tap position.

#include <cstdint>

#include "dsp/dispatch.h"
#include "dsp/fir/fir_state.h"

// The quantities of a multirate state; every count fits in 32 bits once the block does.
struct DspFirMultirateSizes {
    int64_t P;   // ceil(L/U): history kept
    int64_t W;   // L + 3D rounded up to a multiple of U
    int64_t E;   // W/U: vectors a mode-1 group reads
    int64_t G;   // U ceil(P/D), rounded up to a multiple of 4U by s steps of U
    int64_t H;   // (smallest multiple of 4D above E in mode 1, above P otherwise) + 1 + sD
};
DspFirMultirateSizes dspFirMultirateSizes(int L, int up, int down, bool mode1);
// Whether dspFirMultirateCreate lays out mode 1 (up and down not both 1).
bool dspFirChoosesMode1(int L, int up, int down);

// -8 null state_out or taps, -26 L <= 0; then dspFirBuildSingleRate with the FI01 tag.
DSP_DECLARE_BUILDS(DspStatus, dspFirCreateSingleRate, (DspFirState** state_out, const float* taps, int L, const float* delay));
// Builds a single-rate state (tag as given; with a tag other than FI01 the delay values are read as 16-bit
// integers). No checks. *state_out is written only on success; a failure releases what was made and
// returns -9 or the real FFT's status.
DSP_DECLARE_BUILDS(DspStatus, dspFirBuildSingleRate,
                   (DspFirState** state_out, const float* taps, int L, const float* delay, uint32_t tag));
// Build a multirate state of mode 1, or of mode 2 (up = 1) or 3. No checks. Return the state with status
// 0, or null with -9 (nothing kept). With a tag other than FI03 the first P 16-bit words of the delay
// values are copied unconverted.
DSP_DECLARE_BUILDS(DspFirState*, dspFirBuildMultirateMode1,
                   (const float* taps, int L, int up, int upPhase, int down, int downPhase, const float* delay,
                    DspStatus* status_out, uint32_t tag));
DSP_DECLARE_BUILDS(DspFirState*, dspFirBuildMultirateMode23,
                   (const float* taps, int L, int up, int upPhase, int down, int downPhase, const float* delay,
                    DspStatus* status_out, uint32_t tag));

// n 32-bit words, 32-byte aligned; null when n <= 0, too many, or memory is short. Released with dspFree.
DSP_DECLARE_SHARED_BUILDS(int32_t*, dspAllocI32, (int n));
// Fills n words with value: -8 null dst, -6 n <= 0.
DSP_DECLARE_BUILDS(DspStatus, dspSetI32, (int32_t value, int32_t* dst, int n));
