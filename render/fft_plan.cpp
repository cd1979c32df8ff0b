/*
 * Wraps one dsp FFT spec and its work buffer: Create makes both or keeps neither. Each of the four
 * transforms hands both to the matching dsp call and returns false when there is no spec or the
 * call fails.
 */
#include "render/fft_plan.h"

namespace {
constexpr int kNoScaling = 8;
}

bool FftPlan::Create(int32_t order)
{
    // Releasing first means a failed Create leaves the plan empty, with IsCreated false.
    Release();
    DspFftSpec* spec = nullptr;
    if (dspFftCreate(&spec, order, kNoScaling, 0) != dspOk) return false;
    int bytes = 0;
    if (dspFftGetBufferSize(spec, &bytes) != dspOk) {
        dspFftFree(spec);
        return false;
    }
    uint8_t* buffer = nullptr;
    // A reported size of 0 takes no buffer; the transforms then pass a null work buffer.
    if (bytes > 0) {
        buffer = dspAllocBytes(bytes);
        if (!buffer) {
            dspFftFree(spec);
            return false;
        }
    }
    // Members are set only after every step has succeeded.
    order_ = order;
    spec_ = spec;
    buffer_ = buffer;
    return true;
}

void FftPlan::Release()
{
    if (spec_) dspFftFree(spec_);
    dspFree(buffer_);
    spec_ = nullptr;
    buffer_ = nullptr;
    order_ = 0;
}

bool FftPlan::InverseTransform(const DspComplex32* src, DspComplex32* dst) const
{
    return spec_ && dspFftInverse(src, dst, spec_, buffer_) == dspOk;
}

bool FftPlan::InverseTransformInPlace(DspComplex32* data) const
{
    return spec_ && dspFftInverseInPlace(data, spec_, buffer_) == dspOk;
}

bool FftPlan::ForwardTransform(const DspComplex32* src, DspComplex32* dst) const
{
    return spec_ && dspFftForward(src, dst, spec_, buffer_) == dspOk;
}

bool FftPlan::ForwardTransformInPlace(DspComplex32* data) const
{
    return spec_ && dspFftForwardInPlace(data, spec_, buffer_) == dspOk;
}
