#pragma once
// One complex FFT set-up of the convolver: the spec and the work buffer that every transform of it uses,
// so that no transform allocates.

#include <cstdint>

#include "dsp/dsp.h"

class FftPlan {
public:
    FftPlan() = default;
    ~FftPlan() { Release(); }
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // An unscaled spec of 2^order points and its work buffer; false (nothing kept) when either fails.
    bool Create(int32_t order);
    void Release();

    // Exponent -1 transforms.
    bool InverseTransform(const DspComplex32* src, DspComplex32* dst) const;
    bool InverseTransformInPlace(DspComplex32* data) const;
    // Exponent +1 transforms.
    bool ForwardTransform(const DspComplex32* src, DspComplex32* dst) const;
    bool ForwardTransformInPlace(DspComplex32* data) const;

    int32_t GetOrder() const { return order_; }
    bool IsCreated() const { return spec_ != nullptr; }

private:
    int32_t order_ = 0;
    DspFftSpec* spec_ = nullptr;
    uint8_t* buffer_ = nullptr;
};
