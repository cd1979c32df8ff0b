/*
 * Builds one row of real FFT codelets for each level by pasting the level's suffix onto every
 * routine name in DSP_REAL_FFT_ROW. Each row holds a forward block, then an inverse block. Each
 * block lists, by order 0 to 5, the real codelets, the scaled real ones, the complex ones and the
 * scaled complex ones, in that order. In the complex lists, entry m is the codelet of length 2^m,
 * so entry 0 has length 1 and entry 5 has length 32 (the complex FFT's own routines). The real
 * transforms never call the codelets directly; they reach them through this table.
 */
#include "dsp/fft/fft32.h"
#include "dsp/realfft/realfft_codelets.h"

// The complex codelets are those of the complex FFT's table: exponent -1 for the forward block (the DFT
// codelets' inverse ones, whose lengths 1 and 2 are the forward ones), exponent +1 for the inverse block.
#define DSP_REAL_FFT_ROW(level)                                                                                          \
    {                                                                                                                    \
        {{dspRealFftCodeletFwd0_##level, dspRealFftCodeletFwd1_##level, dspRealFftCodeletFwd2_##level,                   \
          dspRealFftCodeletFwd3_##level, dspRealFftCodeletFwd4_##level, dspRealFftCodeletFwd5_##level},                  \
         {dspRealFftCodeletFwdScaled0_##level, dspRealFftCodeletFwdScaled1_##level, dspRealFftCodeletFwdScaled2_##level, \
          dspRealFftCodeletFwdScaled3_##level, dspRealFftCodeletFwdScaled4_##level, dspRealFftCodeletFwdScaled5_##level},\
         {dspDftCodeletFwd1_##level, dspDftCodeletFwd2_##level, dspDftCodeletInv4_##level, dspDftCodeletInv8_##level,    \
          dspDftCodeletInv16_##level, dspFftInv32_##level},                                                              \
         {dspDftCodeletFwdScaled1_##level, dspDftCodeletFwdScaled2_##level, dspDftCodeletInvScaled4_##level,             \
          dspDftCodeletInvScaled8_##level, dspDftCodeletInvScaled16_##level, dspFftInv32Scaled_##level}},                \
        {{dspRealFftCodeletFwd0_##level, dspRealFftCodeletFwd1_##level, dspRealFftCodeletInv2_##level,                   \
          dspRealFftCodeletInv3_##level, dspRealFftCodeletInv4_##level, dspRealFftCodeletInv5_##level},                  \
         {dspRealFftCodeletFwdScaled0_##level, dspRealFftCodeletFwdScaled1_##level, dspRealFftCodeletInvScaled2_##level, \
          dspRealFftCodeletInvScaled3_##level, dspRealFftCodeletInvScaled4_##level, dspRealFftCodeletInvScaled5_##level},\
         {dspDftCodeletFwd1_##level, dspDftCodeletFwd2_##level, dspDftCodeletFwd4_##level, dspDftCodeletFwd8_##level,    \
          dspDftCodeletFwd16_##level, dspFftFwd32_##level},                                                              \
         {dspDftCodeletFwdScaled1_##level, dspDftCodeletFwdScaled2_##level, dspDftCodeletFwdScaled4_##level,             \
          dspDftCodeletFwdScaled8_##level, dspDftCodeletFwdScaled16_##level, dspFftFwd32Scaled_##level}},                \
    }

// Row i must hold the level that dspCodeletRow maps to i, so the rows run from Avx first to
// Generic last. A row put out of that order would hand a level another level's routines. The array
// has dspLevelCount rows; an initializer with more rows than that would not compile.
const DspRealFftCodeletRow dspRealFftCodeletTable[dspLevelCount] = {
    DSP_REAL_FFT_ROW(Avx), DSP_REAL_FFT_ROW(Sse41), DSP_REAL_FFT_ROW(Ssse3),
    DSP_REAL_FFT_ROW(Sse3), DSP_REAL_FFT_ROW(Sse2), DSP_REAL_FFT_ROW(Generic),
};
