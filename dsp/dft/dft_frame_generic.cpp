// Generic builds of the chirp-z path's complex products and zero padding (the generic build has no
// split-four data to interleave).

#include "dsp/dft/dft_kernels.h"

// Each product is kept wide and rounded once, at its store.
void dspDftChirpMulC32_Generic(const float* a, const float* b, float* dst, int len)
{
    for (int k = 0; k < len; ++k) {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        dst[2 * k] = static_cast<float>(ar * br - ai * bi);
        dst[2 * k + 1] = static_cast<float>(ar * bi + ai * br);
    }
}

void dspDftChirpZeroC32_Generic(float* dst, int len)
{
    for (int k = 0; k < 2 * len; ++k) dst[k] = 0.0f;
}
