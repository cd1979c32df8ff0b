#pragma once
// The set-up record of a complex DFT of any length, and the record of one factor of its mixed-radix plan.
//
// A spec runs one of five methods, chosen by the length alone: a codelet (1 to 16), the power-of-two FFT
// (32 to 2^27), the mixed-radix plan (lengths whose prime factors are at most 150, not themselves prime),
// the direct DFT (the other lengths up to 150) or chirp-z (the rest). The record is zeroed when it is
// made, so the fields of the methods not chosen stay 0 or null.

#include <cstddef>
#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/fft/fft_spec.h"

// One factor of the plan. Record r combines `radix` sub-transforms of `subLength` points whose input
// elements lie `stride` apart; the final record (after the last stage record) holds only the radix of the
// first stage and, where the kernels need one, its roots table.
struct DspDftPlanRecord {
    int32_t radix;
    int32_t subLength;   // n / (stride * radix)
    int32_t stride;      // product of the radices of the records before this one
    int32_t count;       // sub-transforms of this record's level in one group of at most 2000 points
    DspComplex32* roots;     // 8-byte pointer: the radix roots exp(-2 pi i k/radix) of a radix the prime kernels run; else null
    DspComplex32* twiddles;  // 8-byte pointer: the stage twiddle table
};
static_assert(offsetof(DspDftPlanRecord, count) == 12 && offsetof(DspDftPlanRecord, roots) == 16);
static_assert(offsetof(DspDftPlanRecord, twiddles) == 24 && sizeof(DspDftPlanRecord) == 32);

inline constexpr int dspDftPlanRecords = 20;

struct DspDftSpec {
    int32_t tag;           // dspDftSpecTag while valid; 0 just before the block is released
    int32_t length;        // n, at least 1
    int32_t scaleInverse;  // 1: the exponent -1 transform multiplies its result by `scale` (flags 1, 4)
    int32_t scaleForward;  // 1: the exponent +1 transform multiplies its result by `scale` (flags 2, 4)
    float scale;           // 1/n, or 1/sqrt(n) for flag 4; 0 for flag 8
    int32_t hint;          // stored and handed to the inner FFT spec; nothing reads it
    int32_t workBytes;     // work buffer a transform needs, alignment slack included; 0 for none
    int32_t powerOfTwo;    // 1: fftSpec runs the transform
    int32_t chirpLength;   // power-of-two length of the chirp-z FFTs
    int32_t pointerAlignment;          // unused: the pointers below are 8 bytes and 8-byte aligned
    DspComplex32* directTwiddles;      // 8-byte pointer: the n roots of unity of the direct DFT
    DspComplex32* chirp;               // 8-byte pointer: n chirp values
    DspComplex32* chirpKernel;         // 8-byte pointer: the transformed chirp-z kernel, chirpLength values
    DspFftSpec* fftSpec;               // 8-byte pointer: the FFT of length n when powerOfTwo is 1
    DspFftSpec* chirpFftSpec;          // 8-byte pointer: the FFT of length chirpLength
    int32_t mixedRadix;                // 1: the plan below runs the transform
    int32_t lastStage;                 // index of the last stage record; lastStage + 2 records are in use
    int32_t* indexTable;               // 8-byte pointer: input offsets of the first stage's blocks
    DspDftPlanRecord plan[dspDftPlanRecords];
    int32_t spare[5];                  // unused
};
// The record as laid out here: 46 pointers of 8 bytes among the fields, 20 spare bytes from offset 736,
// and the 8-byte alignment of the whole rounding 756 up to 760.
static_assert(offsetof(DspDftSpec, chirpLength) == 32 && offsetof(DspDftSpec, directTwiddles) == 40);
static_assert(offsetof(DspDftSpec, fftSpec) == 64 && offsetof(DspDftSpec, chirpFftSpec) == 72);
static_assert(offsetof(DspDftSpec, mixedRadix) == 80 && offsetof(DspDftSpec, lastStage) == 84);
static_assert(offsetof(DspDftSpec, indexTable) == 88 && offsetof(DspDftSpec, plan) == 96);
static_assert(offsetof(DspDftSpec, spare) == 736 && sizeof(DspDftSpec) == 760);

inline constexpr int32_t dspDftSpecTag = 13;

// Lengths up to this go to the codelets.
inline constexpr int dspDftCodeletMaxLength = 16;
// Lengths without a plan up to this run the direct DFT; above it, chirp-z.
inline constexpr int dspDftDirectMaxLength = 150;
// A (sub)transform of at most this many points runs all its stages in one sweep.
inline constexpr int dspDftGroupMaxLength = 2000;
