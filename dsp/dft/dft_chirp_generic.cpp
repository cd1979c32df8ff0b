// Generic builds of the chirp-z set-up and transform, and of the conjugate copy.

#include "dsp/arith_reduce.h"
#include "dsp/dft/dft_chirp_steps.h"
#include "dsp/dft/dft_kernels.h"

namespace {

struct Kernels {
    static DspStatus fftCreate(DspFftSpec** out, int order, int flag, int hint) { return dspFftCreate_Generic(out, order, flag, hint); }
    static DspStatus fftForward(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
    {
        return dspFftForward_Generic(src, dst, spec, buffer);
    }
    static DspStatus fftInverse(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
    {
        return dspFftInverse_Generic(src, dst, spec, buffer);
    }
    static void conj(const DspComplex32* src, DspComplex32* dst, int len) { dspConjC32_Generic(src, dst, len); }
    static void zero(float* dst, int len) { dspDftChirpZeroC32_Generic(dst, len); }
    static void mul(const float* a, const float* b, float* dst, int len) { dspDftChirpMulC32_Generic(a, b, dst, len); }
    static void mulConst(float value, float* data, int len) { dspMulConstF32InPlace_Generic(value, data, len); }
    static void mirror(DspComplex32* kernel, int n, int m)
    {
        for (int k = 1; k < n; ++k) kernel[m - k] = kernel[k];
    }
    // A wide division, rounded once (exact: m is a power of two).
    static float reciprocal(int m) { return static_cast<float>(1.0 / m); }
};

}  // namespace

DspStatus dspDftChirpZInit_Generic(DspDftSpec* spec, int n, const DspComplex32* table, int tableLen)
{
    return dftchirp::init<Kernels>(spec, n, table, tableLen);
}

DspStatus dspDftChirpZ_Generic(const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, int n, int direction, uint8_t* buffer)
{
    return dftchirp::transform<Kernels>(spec, src, dst, n, direction, buffer);
}

// Two at a time, then the last one; the imaginary part by a change of sign.
void dspConjC32_Generic(const DspComplex32* src, DspComplex32* dst, int len)
{
    int k = 0;
    for (; k + 2 <= len; k += 2) {
        dst[k] = {src[k].re, -src[k].im};
        dst[k + 1] = {src[k + 1].re, -src[k + 1].im};
    }
    if (k < len) dst[k] = {src[k].re, -src[k].im};
}
