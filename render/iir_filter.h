#pragma once
// Owner of one IIR filter state of the signal-processing library, with a working copy of its delay line
// and the delay line as it was before the latest block. After every block non-finite delay values are
// cleared, so one bad block cannot keep the filter non-finite.

#include <cstdint>
#include <vector>

#include "dsp/dsp.h"

class IirFilter {
public:
    IirFilter() = default;
    ~IirFilter() { Release(); }
    IirFilter(const IirFilter&) = delete;
    IirFilter& operator=(const IirFilter&) = delete;

    // numerator b0..bN and denominator a0..aN of order N; false for a0 = 0 or a failed set-up.
    bool SetCoefficients(int32_t order, const float* numerator, const float* denominator);
    void Reset();
    void Release();
    // Saves the delay line, filters, then clears non-finite delay values.
    bool FilterInPlace(float* data, int32_t length);
    bool Filter(const float* src, float* dst, int32_t length);
    void SanitiseDelayLine();

    bool IsReady() const { return state_ != nullptr; }
    int32_t GetOrder() const { return order_; }
    const std::vector<float>& GetSavedDelay() const { return savedDelay_; }

private:
    DspIirState* state_ = nullptr;
    std::vector<float> delay_;
    std::vector<float> savedDelay_;
    int32_t order_ = 0;
    std::vector<float> taps_;
};
