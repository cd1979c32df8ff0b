/*
 * Holds one filter's partition spectra, warped by the convolver from caller-owned coefficients.
 * Init sizes and allocates the spectra for the given length, and UpdateCoefficients re-warps into
 * that same allocation. A failed warp releases the whole definition.
 */
#include "render/filter_definition.h"

#include "render/convolver.h"

int32_t FilterDefinition::Init(Convolver* convolver, const float* coefficients, int32_t length, int32_t outputChannel)
{
    outputChannel_ = outputChannel;
    convolver_ = convolver;
    if (!convolver || !convolver->IsInitialised()) return Fail(kRenderNotInitialised, "Convolver not initialised");
    // Compared in 64 bits so the product cannot overflow.
    if (int64_t(length) > int64_t(convolver->GetMaxPartitions()) * convolver->GetFftSize())
        return Fail(kRenderOutOfRange, "Convolver cannot support the specified filter length");
    length_ = length;
    if (length < 1) return Fail(kRenderOutOfRange, "Filter must have at least one coefficient!");
    dspFree(spectra_);
    // PartitionsFor(length) x L values: 100 taps with B = 48 and L = 64 give 3 x 64 = 192.
    spectra_ = dspAllocC32(GetSpectrumLength());
    if (!spectra_) return Fail(kRenderNoMemory, "Failed to allocate memory for complex filter coefficients!");
    initialised_ = true;
    return UpdateCoefficients(coefficients);
}

int32_t FilterDefinition::UpdateCoefficients(const float* coefficients)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to update coefficients of an uninitialised filter!");
    coefficients_ = coefficients;
    if (!coefficients) return Fail(kRenderNotInitialised, "Attempt to use uninitialised filter coefficients!");
    if (convolver_->WarpFilter(coefficients, length_, spectra_) != kRenderOk) {
        // After a failed warp the definition is released, so IsInitialised turns false and
        // FilterChannel::Render refuses it until Init runs again.
        Release();
        return Fail(kRenderProcessingFailed, "Failed to warp filter coefficients!");
    }
    return Succeed();
}

void FilterDefinition::Release()
{
    dspFree(spectra_);
    spectra_ = nullptr;
    convolver_ = nullptr;
    coefficients_ = nullptr;
    length_ = 0;
    outputChannel_ = 0;
    initialised_ = false;
    Succeed();
}

int32_t FilterDefinition::GetSpectrumLength() const
{
    // Returns 0 before Init or after Release, when there is no convolver or no length.
    if (!convolver_ || length_ < 1) return 0;
    return convolver_->PartitionsFor(length_) * convolver_->GetFftSize();
}
