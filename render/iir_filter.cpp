/*
 * Owns one library IIR state. SetCoefficients frees any old state, copies numerator and
 * denominator into one taps array, builds the state over it and then calls Reset. Each Filter or
 * FilterInPlace call copies the delay line into savedDelay_ before the block. After the block,
 * SanitiseDelayLine reads the line into delay_, zeroes non-finite entries and writes it back.
 */
#include "render/iir_filter.h"

#include <algorithm>
#include <cmath>
#include <new>

bool IirFilter::SetCoefficients(int32_t order, const float* numerator, const float* denominator)
{
    // Releasing first means any failure below leaves IsReady false and no old state behind.
    Release();
    order_ = order;
    if (order < 1 || !numerator || !denominator) return false;
    try {
        delay_.assign(size_t(order), 0.0f);
        savedDelay_.assign(size_t(order), 0.0f);
        taps_.assign(size_t(2 * order + 2), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (denominator[0] == 0.0f) return false;
    // Taps hold b0..bN followed by a0..aN; for order 1 that is b0, b1, a0, a1.
    std::copy_n(numerator, order + 1, taps_.begin());
    std::copy_n(denominator, order + 1, taps_.begin() + order + 1);
    if (dspIirCreate(&state_, taps_.data(), order, nullptr) != dspOk || !state_) {
        state_ = nullptr;
        return false;
    }
    Reset();
    return true;
}

void IirFilter::Reset()
{
    if (state_) dspIirSetDelayLine(state_, nullptr);
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(savedDelay_.begin(), savedDelay_.end(), 0.0f);
}

void IirFilter::Release()
{
    if (state_) dspIirFree(state_);
    state_ = nullptr;
    delay_.clear();
    savedDelay_.clear();
    taps_.clear();
}

bool IirFilter::FilterInPlace(float* data, int32_t length)
{
    if (!state_) return false;
    dspIirGetDelayLine(state_, savedDelay_.data());
    const bool ok = dspIirF32InPlace(data, length, state_) == dspOk;
    SanitiseDelayLine();
    return ok;
}

bool IirFilter::Filter(const float* src, float* dst, int32_t length)
{
    if (!state_) return false;
    dspIirGetDelayLine(state_, savedDelay_.data());
    const bool ok = dspIirF32(src, dst, length, state_) == dspOk;
    SanitiseDelayLine();
    return ok;
}

void IirFilter::SanitiseDelayLine()
{
    if (!state_) return;
    dspIirGetDelayLine(state_, delay_.data());
    for (float& v : delay_)
        if (!std::isfinite(v)) v = 0.0f;
    dspIirSetDelayLine(state_, delay_.data());
}
