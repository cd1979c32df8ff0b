// Generic builds of the bit-reversal kernels, on swap-pair tables.

#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_permute.h"

void dspFftBitReverseInPlace_Generic(float* data, int n, const int32_t* table)
{
    fftpermute::inPlace(data, static_cast<size_t>(n), table);
}

void dspFftBitReverse_Generic(const float* src, float* dst, int n, const int32_t* table)
{
    fftpermute::outOfPlace(src, dst, static_cast<size_t>(n), table);
}
