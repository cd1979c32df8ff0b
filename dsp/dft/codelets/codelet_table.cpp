#include "dsp/dft/codelets/codelet_table.h"

#include "dsp/fft/fft32.h"

#define DSP_FFT_FORWARD_ROW(level)                                                                                   \
    {                                                                                                                \
        {dspDftCodeletFwd1_##level, dspDftCodeletFwd2_##level, dspDftCodeletFwd4_##level, dspDftCodeletFwd8_##level, \
         dspDftCodeletFwd16_##level, dspFftFwd32_##level},                                                           \
        {                                                                                                            \
            dspDftCodeletFwdScaled1_##level, dspDftCodeletFwdScaled2_##level, dspDftCodeletFwdScaled4_##level,        \
                dspDftCodeletFwdScaled8_##level, dspDftCodeletFwdScaled16_##level, dspFftFwd32Scaled_##level          \
        }                                                                                                            \
    }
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
    {DSP_FFT_FORWARD_ROW(Avx), DSP_FFT_FORWARD_ROW(Sse41), DSP_FFT_FORWARD_ROW(Ssse3), DSP_FFT_FORWARD_ROW(Sse3),
     DSP_FFT_FORWARD_ROW(Sse2), DSP_FFT_FORWARD_ROW(Generic)},
    {DSP_FFT_INVERSE_ROW(Avx), DSP_FFT_INVERSE_ROW(Sse41), DSP_FFT_INVERSE_ROW(Ssse3), DSP_FFT_INVERSE_ROW(Sse3),
     DSP_FFT_INVERSE_ROW(Sse2), DSP_FFT_INVERSE_ROW(Generic)},
};
