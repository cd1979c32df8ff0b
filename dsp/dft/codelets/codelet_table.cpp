/*
 * Fills the one constant table that routes every transform to its codelets, built entirely from
 * name-pasting macros. Each DFT row lists sixteen plain and sixteen scaled routines of one level
 * and direction, and each FFT row lists six of each, for orders 0 to 5. Rows run from AVX down to
 * the generic build, so a build of level L finds its own routines at row 5 - L, as dspCodeletRow
 * computes. The initializer follows the field order of DspCodeletTable: DFT forward, DFT inverse,
 * FFT forward, FFT inverse.
 */
#include "dsp/dft/codelets/codelet_table.h"

#include "dsp/fft/fft32.h"

// A DFT row: columns n - 1 for lengths 1 to 16, plain then scaled.
#define DSP_DFT_CODELET(dir, scaled, n, level) dspDftCodelet##dir##scaled##n##_##level
// Columns 0 and 1 take whatever names are passed as one and two, so the caller chooses a row's
// length-1 and length-2 routines. Columns 2 to 15 paste the pieces together: dir Inv, scaled
// Scaled, n 7 and level Sse2 give dspDftCodeletInvScaled7_Sse2 in column 6.
#define DSP_DFT_COLUMNS(level, dir, scaled, one, two)                                                             \
    {                                                                                                            \
        one##_##level, two##_##level, DSP_DFT_CODELET(dir, scaled, 3, level), DSP_DFT_CODELET(dir, scaled, 4, level), \
            DSP_DFT_CODELET(dir, scaled, 5, level), DSP_DFT_CODELET(dir, scaled, 6, level),                       \
            DSP_DFT_CODELET(dir, scaled, 7, level), DSP_DFT_CODELET(dir, scaled, 8, level),                       \
            DSP_DFT_CODELET(dir, scaled, 9, level), DSP_DFT_CODELET(dir, scaled, 10, level),                      \
            DSP_DFT_CODELET(dir, scaled, 11, level), DSP_DFT_CODELET(dir, scaled, 12, level),                     \
            DSP_DFT_CODELET(dir, scaled, 13, level), DSP_DFT_CODELET(dir, scaled, 14, level),                     \
            DSP_DFT_CODELET(dir, scaled, 15, level), DSP_DFT_CODELET(dir, scaled, 16, level)                      \
    }
// Both directions pass the forward names for lengths 1 and 2, because those sums do not depend on
// the exponent's sign. The empty scaled argument yields plain names such as dspDftCodeletFwd3_Avx.
#define DSP_DFT_ROW(level, dir)                                                                                  \
    {                                                                                                           \
        DSP_DFT_COLUMNS(level, dir, , dspDftCodeletFwd1, dspDftCodeletFwd2),                                    \
            DSP_DFT_COLUMNS(level, dir, Scaled, dspDftCodeletFwdScaled1, dspDftCodeletFwdScaled2)               \
    }
// This row order is what dspCodeletRow relies on; moving a row would hand one level's build
// another level's routines.
#define DSP_DFT_BLOCK(dir)                                                                               \
    {                                                                                                    \
        DSP_DFT_ROW(Avx, dir), DSP_DFT_ROW(Sse41, dir), DSP_DFT_ROW(Ssse3, dir), DSP_DFT_ROW(Sse3, dir), \
            DSP_DFT_ROW(Sse2, dir), DSP_DFT_ROW(Generic, dir)                                            \
    }

// Column k is length 2^k. Orders 0 to 4 reuse the DFT codelets of lengths 1, 2, 4, 8 and 16, and
// order 5 is the FFT's 32-point routine; order 3, for instance, selects dspDftCodeletFwd8.
#define DSP_FFT_FORWARD_ROW(level)                                                                                   \
    {                                                                                                                \
        {dspDftCodeletFwd1_##level, dspDftCodeletFwd2_##level, dspDftCodeletFwd4_##level, dspDftCodeletFwd8_##level, \
         dspDftCodeletFwd16_##level, dspFftFwd32_##level},                                                           \
        {                                                                                                            \
            dspDftCodeletFwdScaled1_##level, dspDftCodeletFwdScaled2_##level, dspDftCodeletFwdScaled4_##level,        \
                dspDftCodeletFwdScaled8_##level, dspDftCodeletFwdScaled16_##level, dspFftFwd32Scaled_##level          \
        }                                                                                                            \
    }
// Same columns as the forward row, but with inverse codelets from length 4 on and the forward ones
// at lengths 1 and 2.
#define DSP_FFT_INVERSE_ROW(level)                                                                                   \
    {                                                                                                                \
        {dspDftCodeletFwd1_##level, dspDftCodeletFwd2_##level, dspDftCodeletInv4_##level, dspDftCodeletInv8_##level, \
         dspDftCodeletInv16_##level, dspFftInv32_##level},                                                           \
        {                                                                                                            \
            dspDftCodeletFwdScaled1_##level, dspDftCodeletFwdScaled2_##level, dspDftCodeletInvScaled4_##level,        \
                dspDftCodeletInvScaled8_##level, dspDftCodeletInvScaled16_##level, dspFftInv32Scaled_##level          \
        }                                                                                                            \
    }

const DspCodeletTable dspCodeletTable = {
    DSP_DFT_BLOCK(Fwd),
    DSP_DFT_BLOCK(Inv),
    {DSP_FFT_FORWARD_ROW(Avx), DSP_FFT_FORWARD_ROW(Sse41), DSP_FFT_FORWARD_ROW(Ssse3), DSP_FFT_FORWARD_ROW(Sse3),
     DSP_FFT_FORWARD_ROW(Sse2), DSP_FFT_FORWARD_ROW(Generic)},
    {DSP_FFT_INVERSE_ROW(Avx), DSP_FFT_INVERSE_ROW(Sse41), DSP_FFT_INVERSE_ROW(Ssse3), DSP_FFT_INVERSE_ROW(Sse3),
     DSP_FFT_INVERSE_ROW(Sse2), DSP_FFT_INVERSE_ROW(Generic)},
};
