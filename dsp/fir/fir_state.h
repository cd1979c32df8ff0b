#pragma once
// The FIR filter state: one aligned block holding the record, the taps in the layouts the tap loops
// read, the delay line and scratch. Laid out by the builders of the level that creates it
// (dsp/fir/fir_builders.h) and filtered only by the builds of the same family.
//
// Symbols used throughout the FIR code: L taps h[0] .. h[L-1] (h[0] meets the newest sample), U the up
// factor with up phase a, D the down factor with down phase c, P = ceil(L/U) the history a multirate
// state keeps. A multirate state places input sample r at upsampled position rU + a and takes output n at
// position nD + c: y[n] = sum_j h[j] u[nD + c - j], u zero between the samples. A cycle is 4U outputs
// from 4D inputs.

#include <cstddef>
#include <cstdint>

#include "dsp/realfft/realfft_spec.h"

// Kind tags: four characters, the first in the most significant byte.
inline constexpr uint32_t dspFirTagSingleRate = 0x46493031;        // "FI01"
inline constexpr uint32_t dspFirTagMultirate = 0x46493033;         // "FI03"
inline constexpr uint32_t dspFirTagSingleRateNoDelay = 0x46493333; // "FI33": filtered and freed, never created
inline constexpr uint32_t dspFirTagMultirateNoDelay = 0x46493334;  // "FI34": likewise

struct DspFirState {
    uint32_t tag;            // a kind tag while valid; 0 once freed
    int32_t padding0;        // the pointers below are 8 bytes and 8-byte aligned
    float* reversedTaps;     // 8-byte pointer: h[L-1-i] at i, then zeros (row 0 of four shifted rows at levels 3 to 5)
    float* delayLine;        // 8-byte pointer: FI01 last L inputs from delayIndex on, oldest first; FI03 last P
                             // inputs at 0, then room for stagedInputs staged inputs and one more float
    int32_t tapsLength;      // L >= 1
    int32_t up;              // FI03: U
    int32_t stagedInputs;    // FI01: L rounded up to a multiple of 4, plus 1; FI03: H
    int32_t down;            // FI03: D
    int32_t stagedOutputs;   // FI03: G, the outputs a long call computes from the staged inputs
    int32_t padding1;
    DspRealFftSpec* fftSpec; // 8-byte pointer: FI01 above 63 taps, else null
    float* tapsSpectrum;     // 8-byte pointer: FI01 above 63 taps, the packed spectrum of the zero-padded taps
    int32_t fftLength;       // N, or -1 without an FFT block
    int32_t delayIndex;      // FI01: start of the history window, 0 <= value < L; FI03: 0
    int32_t* phaseTable;     // 8-byte pointer: FI03 step table (mode 1) or offset table (modes 2, 3); FI01 null
    float* fourWideTaps;     // 8-byte pointer: FI01 each tap four times (null in the generic build); FI03 the mode's taps
    int32_t tapsPerGroup;    // FI03: E in mode 1, P in modes 2 and 3 (SSE builds)
    int32_t mode;            // FI03: 1, 2 or 3
    int32_t delayLength;     // L for FI01, P for FI03
    int32_t padding2;
    float* fftBlock;         // 8-byte pointer: FI01, N floats the FFT-block path transforms in place
    uint8_t* fftWork;        // 8-byte pointer: FI01, the real FFT's work buffer, or null when it needs none
    int32_t fftWorkBytes;    // FI01: that buffer's bytes, 0 without one
    int32_t padding3;
    float* scratch;          // 8-byte pointer: 4096 floats, the in-place filter's output buffer
    float* tapsArea;         // 8-byte pointer: FI01, the four spare floats in front of the four-wide taps
    int32_t ownsBlock;       // 1 when the create allocated the block; dspFirFree releases only then
    int32_t upPhase;         // FI03: a
    int32_t downPhase;       // FI03: c
    int32_t padding4;        // the record is a whole number of 16-byte units
};
static_assert(offsetof(DspFirState, reversedTaps) == 8 && offsetof(DspFirState, delayLine) == 16);
static_assert(offsetof(DspFirState, tapsLength) == 24 && offsetof(DspFirState, up) == 28);
static_assert(offsetof(DspFirState, stagedInputs) == 32 && offsetof(DspFirState, down) == 36);
static_assert(offsetof(DspFirState, stagedOutputs) == 40 && offsetof(DspFirState, fftSpec) == 48);
static_assert(offsetof(DspFirState, tapsSpectrum) == 56 && offsetof(DspFirState, fftLength) == 64);
static_assert(offsetof(DspFirState, delayIndex) == 68 && offsetof(DspFirState, phaseTable) == 72);
static_assert(offsetof(DspFirState, fourWideTaps) == 80 && offsetof(DspFirState, tapsPerGroup) == 88);
static_assert(offsetof(DspFirState, mode) == 92 && offsetof(DspFirState, delayLength) == 96);
static_assert(offsetof(DspFirState, fftBlock) == 104 && offsetof(DspFirState, fftWork) == 112);
static_assert(offsetof(DspFirState, fftWorkBytes) == 120 && offsetof(DspFirState, scratch) == 128);
static_assert(offsetof(DspFirState, tapsArea) == 136 && offsetof(DspFirState, ownsBlock) == 144);
static_assert(offsetof(DspFirState, upPhase) == 148 && offsetof(DspFirState, downPhase) == 152);
static_assert(sizeof(DspFirState) == 160);

// Floats of the scratch every state carries.
inline constexpr int dspFirScratchLength = 4096;
// A single-rate state of more taps than this carries an FFT block; calls of this many samples or more use it.
inline constexpr int dspFirDirectTapsLimit = 63;
inline constexpr int dspFirFftBlockMinCount = 512;
