/*
 * Configure must run before Process. It sizes one envelope buffer, one one-pole smoother and one
 * level per channel, then derives the gain law and the knee. Process silences non-finite samples,
 * then squares and smooths each channel, and merges the envelopes into the first. From that it
 * builds one gain curve, multiplies every channel by it and clips. Release frees everything and
 * sets the channel count to 0, which Process refuses.
 */
#include "render/limiter.h"

#include <cmath>
#include <new>

#include "dsp/dsp.h"

namespace {
constexpr float kSampleRate = 16000.0f;
}

bool Limiter::Configure(int32_t channels, int32_t maxLength, float a, float b, float c, float d, float tau)
{
    if (channels <= 0 || maxLength <= 0) return false;
    if (!(d >= 0.0f && d <= 1.0f)) return false;
    // Buffers are kept when the shape is unchanged; only coefficients, knee and gain are
    // recomputed.
    if (channels != channelCount_ || maxLength != maxLength_) {
        Release();
        if (!Allocate(channels, maxLength)) {
            // Process must never run on the arrays that are missing.
            Release();
            return false;
        }
        channelCount_ = channels;
        maxLength_ = maxLength;
    }
    const float e = std::exp(-1.0f / (tau * kSampleRate));
    // The smoother y[n] = w(x[n] + x[n-1]) + e y[n-1] has DC gain 2w/(1-e) = (a/b)^2, so a steady
    // mean square m settles at (a/b)^2 m. With tau 0.02 s, tau x 16000 = 320 and e = exp(-1/320),
    // about 0.9969.
    const float w = (1.0f - e) * 0.5f * a * a / (b * b);
    const float numerator[2] = {w, w};
    const float denominator[2] = {1.0f, -e};
    for (auto& smoother : smoothers_) smoother->SetCoefficients(1, numerator, denominator);
    inputGain_ = a;
    ceiling_ = c;
    // With c 1 and d 0.3 the knee runs from 0.7 to 1.3; d 0 makes both ends equal, and Process
    // hard-clips instead.
    kneeStart_ = c * (1.0f - d);
    kneeEnd_ = c * (1.0f + d);
    lastGain_ = 1.0f;
    return true;
}

bool Limiter::Allocate(int32_t channels, int32_t maxLength)
{
    Release();
    try {
        envelopes_.assign(size_t(channels), nullptr);
        for (auto& envelope : envelopes_) {
            envelope = dspAllocF32(maxLength);
            if (!envelope) return false;
        }
        for (int32_t i = 0; i < channels; ++i) smoothers_.push_back(std::make_unique<IirFilter>());
        levels_.assign(size_t(channels), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Limiter::Release()
{
    for (float* envelope : envelopes_) dspFree(envelope);
    envelopes_.clear();
    smoothers_.clear();
    levels_.clear();
    channelCount_ = 0;
    maxLength_ = 0;
}

void Limiter::Reset()
{
    if (channelCount_ <= 0 || smoothers_.empty() || levels_.empty()) return;
    for (auto& smoother : smoothers_) smoother->Reset();
    std::fill(levels_.begin(), levels_.end(), 0.0f);
}

float Limiter::GetChannelLevel(int32_t index) const
{
    if (index < 0 || index >= channelCount_ || levels_.empty()) return 0.0f;
    return levels_[size_t(index)];
}

bool Limiter::Process(float* data, int32_t length)
{
    if (channelCount_ == 0 || !data || length < 1 || length > maxLength_) return false;
    for (int32_t i = 0; i < channelCount_; ++i) {
        // Channel i starts i x length floats in, so data must hold channelCount_ x length floats.
        float* x = data + int64_t(i) * length;
        for (int32_t k = 0; k < length; ++k)
            if (!std::isfinite(x[k])) x[k] = 0.0f;
        float* envelope = envelopes_[size_t(i)];
        dspSqrF32(x, envelope, length);
        smoothers_[size_t(i)]->FilterInPlace(envelope, length);
        if (i > 0) dspMaxF32InPlace(envelope, envelopes_[0], length);
        levels_[size_t(i)] = std::sqrt(envelope[length - 1]);
    }
    // The gain curve, in place of the loudest smoothed mean square.
    float* gain = envelopes_[0];
    dspAddConstF32InPlace(1.0f, gain, length);
    dspSqrtF32InPlace(gain, length);
    // Gain = a / sqrt(1 + (a/b)^2 m): with a 1 and b 0.71, m 0 gives 1 and m 4 gives 1/sqrt(8.94),
    // about 0.33.
    dspDivConstByF32InPlace(inputGain_, gain, length);
    lastGain_ = gain[length - 1];
    for (float& level : levels_) level = std::fmax(-ceiling_, std::fmin(level * lastGain_, ceiling_));
    for (int32_t i = 0; i < channelCount_; ++i) {
        float* x = data + int64_t(i) * length;
        dspMulF32InPlace(gain, x, length);
        if (kneeStart_ != kneeEnd_)
            SoftClip(x, length);
        else
            dspClipMagnitudeF32InPlace(x, length, ceiling_);
    }
    return true;
}

void Limiter::SoftClip(float* data, int32_t length) const
{
    // K and top make the curve equal kneeStart_ at the knee start and reach ceiling_ with zero
    // slope at kneeEnd_, which equals top. With c 1 and d 0.3, K is about -0.833, and |x| = 1.0
    // becomes 1 - 0.833 x 0.09, about 0.925.
    const float K = -0.25f / (ceiling_ - kneeStart_);
    const float top = 2.0f * ceiling_ - kneeStart_;
    for (int32_t k = 0; k < length; ++k) {
        const float x = data[k];
        const float v = std::fabs(x);
        if (!(v > kneeStart_)) continue;
        const float bent = v > kneeEnd_ ? ceiling_ : ceiling_ + K * (v - top) * (v - top);
        data[k] = x > 0.0f ? bent : -bent;
    }
}
