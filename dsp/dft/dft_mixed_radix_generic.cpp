// Generic builds of the mixed-radix drivers. The generic plan keeps its odd final radix for the first
// stage, so only radices 3 and 5 have first-stage kernels here; radices above 5 go to the odd-prime
// kernels.

#include "dsp/dft/dft_drivers.h"

namespace {

// The generic kernel set that dftdrive::run and dftdrive::sub are instantiated with; every table
// has row 0 for Inv and row 1 for Fwd.
struct Kernels {
    static constexpr bool splitFour = false;
    // Columns follow the stage table's order, radices 2, 3, 4, 5. The radix-2 and radix-4 slots
    // stay null because their first-stage kernels are declared for SSE builds only.
    static constexpr DspDftFirstKernel first[2][dftdrive::kKernelRadices] = {
        {nullptr, dspDftInvFirstRadix3_Generic, nullptr, dspDftInvFirstRadix5_Generic},
        {nullptr, dspDftFwdFirstRadix3_Generic, nullptr, dspDftFwdFirstRadix5_Generic},
    };
    static constexpr DspDftStageKernel stage[2][dftdrive::kKernelRadices] = {
        {dspDftInvRadix2_Generic, dspDftInvRadix3_Generic, dspDftInvRadix4_Generic, dspDftInvRadix5_Generic},
        {dspDftFwdRadix2_Generic, dspDftFwdRadix3_Generic, dspDftFwdRadix4_Generic, dspDftFwdRadix5_Generic},
    };
    static constexpr DspDftFirstPrimeKernel firstPrime[2] = {dspDftInvFirstPrime_Generic, dspDftFwdFirstPrime_Generic};
    static constexpr DspDftPrimeKernel prime[2] = {dspDftInvPrime_Generic, dspDftFwdPrime_Generic};
    // A no-op, because the generic data stay interleaved throughout and there is no split-four
    // order to undo.
    static void interleave(float*, int) {}
    template <bool Fwd>
    static void sub(const DspDftSpec* spec, const float* src, float* dst, int depth, float* scratch)
    {
        // The template flag picks the Fwd or Inv sub-transform driver at compile time.
        Fwd ? dspDftMixedRadixFwdSub_Generic(spec, src, dst, depth, scratch)
            : dspDftMixedRadixInvSub_Generic(spec, src, dst, depth, scratch);
    }
};

}  // namespace

void dspDftMixedRadixFwd_Generic(const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, uint8_t* buffer)
{
    dftdrive::run<Kernels, true>(spec, src, dst, buffer);
}
void dspDftMixedRadixInv_Generic(const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, uint8_t* buffer)
{
    dftdrive::run<Kernels, false>(spec, src, dst, buffer);
}
void dspDftMixedRadixFwdSub_Generic(const DspDftSpec* spec, const float* src, float* dst, int depth, float* scratch)
{
    // These are the entries that Kernels::sub above calls back into.
    dftdrive::sub<Kernels, true>(spec, src, dst, depth, scratch);
}
void dspDftMixedRadixInvSub_Generic(const DspDftSpec* spec, const float* src, float* dst, int depth, float* scratch)
{
    dftdrive::sub<Kernels, false>(spec, src, dst, depth, scratch);
}
