#pragma once
// One impulse response in the convolver's partitioned spectral form, and the output channel that filter
// channels using it accumulate into.

#include <cstdint>

#include "dsp/dsp.h"
#include "render/render_status.h"

class Convolver;

class FilterDefinition : public RenderStatus {
public:
    FilterDefinition() = default;
    ~FilterDefinition() { Release(); }
    FilterDefinition(const FilterDefinition&) = delete;
    FilterDefinition& operator=(const FilterDefinition&) = delete;

    // The coefficients are not copied: they must outlive the definition.
    int32_t Init(Convolver* convolver, const float* coefficients, int32_t length, int32_t outputChannel);
    // Re-warps from new taps of the same length.
    int32_t UpdateCoefficients(const float* coefficients);
    // A released definition must be initialised again before use.
    void Release();

    int32_t GetSpectrumLength() const;
    const DspComplex32* GetSpectra() const { return spectra_; }
    int32_t GetLength() const { return length_; }
    int32_t GetOutputChannel() const { return outputChannel_; }
    bool IsInitialised() const { return initialised_; }

private:
    Convolver* convolver_ = nullptr;
    const float* coefficients_ = nullptr;
    DspComplex32* spectra_ = nullptr;
    int32_t length_ = 0;
    int32_t outputChannel_ = 0;
    bool initialised_ = false;
};
