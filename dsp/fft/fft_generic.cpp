// Generic builds of the FFT entries, sizing and set-up; free and buffer size, which every build shares.

#include "dsp/fft/fft.h"
#include "dsp/fft/fft_entries.h"
#include "dsp/fft/fft_kernels_generic.h"

namespace {

struct Kernels : FftKernels {
    static DspStatus getSizes(int order, int flag, int hint, int* s, int* i, int* w)
    {
        return dspFftGetSizes_Generic(order, flag, hint, s, i, w);
    }
    static DspStatus init(DspFftSpec** out, int order, int flag, int hint, uint8_t* block, uint8_t* initBlock)
    {
        return dspFftInit_Generic(out, order, flag, hint, block, initBlock);
    }
};

}  // namespace

// The hint goes unused here, since sizes depend only on order and flag. An order of 5 or less
// gives dspFftSmallSpecBytes and no set-up or work bytes.
DspStatus dspFftGetSizes_Generic(int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return fftentry::getSizes<Kernels>(order, flag, specBytes, initBytes, workBytes);
}

DspStatus dspFftInit_Generic(DspFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock)
{
    return fftentry::init<Kernels>(spec_out, order, flag, hint, specBlock, initBlock);
}

// A spec set up by dspFftInit_Generic on the caller's block keeps allocatedByCreate at 0, so
// dspFftFree_Generic only clears its tag. This entry sets the field to 1 so that free also
// releases the block.
DspStatus dspFftCreate_Generic(DspFftSpec** spec_out, int order, int flag, int hint)
{
    return fftentry::create<Kernels>(spec_out, order, flag, hint, &DspFftSpec::allocatedByCreate);
}

DspStatus dspFftForward_Generic(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, true>(src, dst, spec, buffer);
}

DspStatus dspFftInverse_Generic(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, false>(src, dst, spec, buffer);
}

// The in-place forms pass one pointer as both source and destination, so the tiers take the
// in-place bit reversal.
DspStatus dspFftForwardInPlace_Generic(DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, true>(srcdst, srcdst, spec, buffer);
}

DspStatus dspFftInverseInPlace_Generic(DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, false>(srcdst, srcdst, spec, buffer);
}

DspStatus dspFftFree_Generic(DspFftSpec* spec) { return fftentry::freeSpec(spec, dspFftSpecTag, &DspFftSpec::allocatedByCreate); }

// Reports workBytes plus 32 bytes of room, because the transform aligns the caller's buffer up to
// a 32-byte boundary. It reports 0 when the spec needs no work area, as generic specs below the
// large tier do.
DspStatus dspFftGetBufferSize_Generic(const DspFftSpec* spec, int* size_out)
{
    return fftentry::bufferSize(spec, dspFftSpecTag, size_out);
}
