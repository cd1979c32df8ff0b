// Generic builds of the DFT entries; free and buffer size, which every build shares.

#include "dsp/arith_reduce.h"
#include "dsp/dft/dft.h"
#include "dsp/dft/dft_chirp.h"
#include "dsp/dft/dft_direct.h"
#include "dsp/dft/dft_entries.h"
#include "dsp/dft/dft_mixed_radix.h"

namespace {

// The generic build's kernel set, passed as a template argument to dftentry::create and
// dftentry::transform. Each static member forwards unchanged to the matching _Generic function, so
// those shared templates can serve every build.
struct Kernels {
    // Tags this kernel set with the generic level.
    static constexpr int level = dspLevelGeneric;
    static DspStatus fftCreate(DspFftSpec** out, int order, int flag, int hint)
    {
        return dspFftCreate_Generic(out, order, flag, hint);
    }
    static DspStatus fftForward(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
    {
        return dspFftForward_Generic(src, dst, spec, buffer);
    }
    static DspStatus fftInverse(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
    {
        return dspFftInverse_Generic(src, dst, spec, buffer);
    }
    static DspStatus mixedRadixInit(DspDftSpec* spec, int n, const DspComplex32* table, int tableLen)
    {
        return dspDftMixedRadixInit_Generic(spec, n, table, tableLen);
    }
    static DspComplex32* stridedTwiddles(int count, const DspComplex32* table, int tableLen)
    {
        return dspDftStridedTwiddles_Generic(count, table, tableLen);
    }
    static DspStatus chirpZInit(DspDftSpec* spec, int n, const DspComplex32* table, int tableLen)
    {
        return dspDftChirpZInit_Generic(spec, n, table, tableLen);
    }
    static void direct(const DspComplex32* src, DspComplex32* dst, int n, int direction, const DspComplex32* twiddles, float* buffer)
    {
        dspDftDirect_Generic(src, dst, n, direction, twiddles, buffer);
    }
    static DspStatus chirpZ(const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, int n, int direction, uint8_t* buffer)
    {
        return dspDftChirpZ_Generic(spec, src, dst, n, direction, buffer);
    }
    template <bool Fwd>
    static void mixedRadix(const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, uint8_t* buffer)
    {
        // Fwd is fixed at compile time, so each instantiation calls only one of the two drivers.
        Fwd ? dspDftMixedRadixFwd_Generic(spec, src, dst, buffer) : dspDftMixedRadixInv_Generic(spec, src, dst, buffer);
    }
    static void mulConst(float value, float* data, int len) { dspMulConstF32InPlace_Generic(value, data, len); }
};

}  // namespace

DspStatus dspDftCreate_Generic(DspDftSpec** spec_out, int n, int flag, int hint)
{
    return dftentry::create<Kernels>(spec_out, n, flag, hint);
}

DspStatus dspDftForward_Generic(const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer)
{
    // Both directions share dftentry::transform; the bool picks the Fwd kernels here and the Inv
    // ones in dspDftInverse_Generic.
    return dftentry::transform<Kernels, true>(src, dst, spec, buffer);
}

DspStatus dspDftInverse_Generic(const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer)
{
    return dftentry::transform<Kernels, false>(src, dst, spec, buffer);
}

DspStatus dspDftFree_Generic(DspDftSpec* spec)
{
    // A null spec is reported rather than dereferenced. A spec whose tag is not dspDftSpecTag is
    // refused before any of its tables is released.
    if (!spec) return dspErrNullPointer;
    if (spec->tag != dspDftSpecTag) return dspErrWrongTag;
    dspDftReleaseSpec(spec);
    return dspOk;
}

// workBytes already holds the alignment slack (the FFT's size adds it).
DspStatus dspDftGetBufferSize_Generic(const DspDftSpec* spec, int* size_out)
{
    // On any error *size_out is left unwritten.
    if (!size_out || !spec) return dspErrNullPointer;
    if (spec->tag != dspDftSpecTag) return dspErrWrongTag;
    *size_out = spec->workBytes;
    return dspOk;
}
