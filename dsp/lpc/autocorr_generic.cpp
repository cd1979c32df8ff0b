// Generic builds of the autocorrelation and its spectrum kernel: sums and products at double precision
// (the x87 unit's working precision), each output rounded once.

#include "dsp/lpc/autocorr_driver.h"
#include "dsp/memory.h"
#include "dsp/realfft/realfft.h"

using autocorr::loadAt;
using autocorr::storeAt;

// Works over the ordered packed layout, where place 0 and, for even n, place n-1 are real bins
// multiplied alone, and each pair (2q-1, 2q) is one complex bin. Every product is formed in double
// and rounded to float once. For example, src bin 1+2i and srcdst bin 3+4i give 1*3+2*4 = 11 and
// 2*3-1*4 = 2, so 11+2i.
DspStatus dspRealFftMulConjOrdered_Generic(const float* src, float* srcdst, int n)
{
    if (!src || !srcdst) return dspErrNullPointer;
    if (n <= 0) return dspErrLength;
    const size_t count = static_cast<size_t>(n);
    storeAt(srcdst, 0, static_cast<float>(static_cast<double>(loadAt(src, 0)) * loadAt(srcdst, 0)));
    if (count % 2 == 0) storeAt(srcdst, count - 1, static_cast<float>(static_cast<double>(loadAt(src, count - 1)) * loadAt(srcdst, count - 1)));
    // For n = 8, pairs = 3 covers places 1..6 and leaves place 7 real; for n = 7 the same three
    // pairs reach the end.
    const size_t pairs = (count - 1) / 2;
    for (size_t q = 1; q <= pairs; ++q) {
        const double ar = loadAt(src, 2 * q - 1), ai = loadAt(src, 2 * q), br = loadAt(srcdst, 2 * q - 1), bi = loadAt(srcdst, 2 * q);
        storeAt(srcdst, 2 * q - 1, static_cast<float>(ar * br + ai * bi));
        storeAt(srcdst, 2 * q, static_cast<float>(ai * br - ar * bi));
    }
    return dspOk;
}

namespace {
#define DSP_GENERIC_BUILD(name) name##_Generic
// The generic level pairs the per-lag double sums with this kernel and switches to the FFT from m
// = 600.
DSP_AUTOCORRELATION_LEVEL(GenericLevel, DSP_GENERIC_BUILD, 600, autocorr::perLagSums, dspRealFftMulConjOrdered_Generic)
}  // namespace

DSP_AUTOCORRELATION_BUILD(GenericLevel, DSP_GENERIC_BUILD)
