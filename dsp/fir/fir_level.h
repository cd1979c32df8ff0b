#pragma once
// What the FIR set-up and filter code of one level calls: that level's kernels and services. The
// builders and the filter steps are written once over this table, so every build runs the same splits
// and calls only routines of its own level.

#include <cstdint>

#include "dsp/fir/fir_state.h"
#include "dsp/processor.h"

// The tap arrays a single-rate state carries, by level family.
enum class DspFirTapFamily {
    reversedOnly,    // generic: one row of reversed taps; its own loops
    fourWide,        // levels 1, 2: reversed taps and four-wide taps
    shiftedCopies,   // levels 3 to 5: four shifted rows of reversed taps and four-wide taps
};

struct DspFirLevel {
    DspProcessorLevel level;
    DspFirTapFamily family;
    bool interleavedRows;  // mode-2/3 rows interleaved by fours (generic)

    void (*direct)(const float* taps, const float* x, float* y, int count, int len, int select);
    int32_t (*wide)(const float* taps4, const float* x, float* y, int count, const int32_t* table, const int32_t* tableEnd,
                    int32_t offset, int32_t perGroup);
    int32_t (*stride)(const float* taps, const float* x, float* y, int count, int32_t offset, int32_t perOutput, int32_t stride);
    int32_t (*list)(const float* taps, const float* x, float* y, int count, const int32_t* table, const int32_t* tableEnd,
                    int32_t base, int32_t perOutput);
    void (*taps64)(const DspFirState* state, const float* x, float* y, int n);          // null below level 3
    void (*taps64Down10)(const DspFirState* state, const float* x, float* y, int m);   // null below level 3
    DspStatus (*fftBlock)(DspFirState* state, const float* src, float* dst, int count);

    DspStatus (*copy)(const float* src, float* dst, int len);
    DspStatus (*move)(const float* src, float* dst, int len);
    DspStatus (*zero)(float* dst, int len);
    float* (*allocF32)(int len);
    uint8_t* (*allocBytes)(int len);
    int32_t* (*allocI32)(int n);
    void (*free)(void* block);
    DspStatus (*setI32)(int32_t value, int32_t* dst, int n);
    void* (*fill32)(uint32_t value, void* dst, int len);

    DspStatus (*fftCreate)(DspRealFftSpec** spec_out, int order, int flag, int hint);
    DspStatus (*fftBufferSize)(const DspRealFftSpec* spec, int* size_out);
    DspStatus (*fftFree)(DspRealFftSpec* spec);
    DspStatus (*fftFwd)(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer);
    DspStatus (*fftInv)(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer);
    DspStatus (*fftMul)(const float* taps, float* srcdst, int len);
};

const DspFirLevel& dspFirLevel(DspProcessorLevel level);

// The generic build's loops in the kernels' argument lists, every sum taken in double and rounded once:
// the direct filter over the reversed taps (select ignored), mode 1 over the same tables as the kernel,
// modes 2 and 3 over rows interleaved by fours.
void dspFirDirectLoop(const float* reversedTaps, const float* x, float* y, int count, int len, int select);
int32_t dspFirWideLoop(const float* taps4, const float* x, float* y, int count, const int32_t* table, const int32_t* tableEnd,
                       int32_t offset, int32_t perGroup);
int32_t dspFirStrideLoop(const float* taps, const float* x, float* y, int count, int32_t offset, int32_t perOutput, int32_t stride);
int32_t dspFirListLoop(const float* taps, const float* x, float* y, int count, const int32_t* table, const int32_t* tableEnd,
                       int32_t base, int32_t perOutput);
