#pragma once
// Output limiter: a smooth automatic gain over every output channel. Each channel's mean square is
// followed by a one-pole smoother; at every sample the loudest channel sets one gain for all channels,
// a / sqrt(1 + (a/b)^2 m): about 1 for quiet input, tending to level b for loud input. Then every sample
// above the knee is bent softly into the ceiling. Non-finite samples are silenced before anything else,
// so they never reach the output nor the smoothers.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/iir_filter.h"

class Limiter {
public:
    Limiter() = default;
    ~Limiter() { Release(); }
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    // a input gain, b target level, c ceiling, d knee half-width as a fraction of c (0 to 1), tau smoother
    // time constant in seconds at 16000 Hz. False (nothing changed) for bad values.
    bool Configure(int32_t channels, int32_t maxLength, float a, float b, float c, float d, float tau);
    // Planar channels x length floats, in place.
    bool Process(float* data, int32_t length);
    void Reset();
    void Release();
    float GetChannelLevel(int32_t index) const;

    int32_t GetChannelCount() const { return channelCount_; }
    int32_t GetMaxLength() const { return maxLength_; }
    float GetLastGain() const { return lastGain_; }
    float GetKneeStart() const { return kneeStart_; }
    float GetKneeEnd() const { return kneeEnd_; }
    float GetCeiling() const { return ceiling_; }
    // The soft knee applied to one block in place.
    void SoftClip(float* data, int32_t length) const;

private:
    bool Allocate(int32_t channels, int32_t maxLength);

    std::vector<float*> envelopes_;
    std::vector<std::unique_ptr<IirFilter>> smoothers_;
    std::vector<float> levels_;
    int32_t channelCount_ = 0;
    int32_t maxLength_ = 0;
    float inputGain_ = 0.0f;
    float kneeStart_ = 0.0f;
    float ceiling_ = 0.0f;
    float kneeEnd_ = 0.0f;
    float lastGain_ = 0.0f;
};
