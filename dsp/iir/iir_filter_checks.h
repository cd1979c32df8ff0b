#pragma once
// The argument checks of the IIR filter operations, shared by every build: internal linkage.

#include "dsp/iir/iir.h"

namespace {
namespace iirfilter {

// -8 null state, source, destination; -6 len <= 0; -17 a tag that is no IIR state's.
inline DspStatus check(const DspIirState* state, const float* src, const float* dst, int len)
{
    if (!state || !src || !dst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    if (!dspIirIsKnownTag(state->tag)) return dspErrWrongTag;
    return dspOk;
}

}  // namespace iirfilter
}  // namespace
