/*
 * Keeps a ring of recent reference powers per band and the weights that map them to an echo
 * estimate. PushReference adds a block, Estimate applies the weights, and Adapt first estimates if
 * stale, then moves the weights.
 */
#include "audio/processing/echo_estimator.h"

#include <algorithm>

// The clamped bands_ and taps_ size the vectors because they are declared before them.
EchoEstimator::EchoEstimator(int32_t bands, int32_t taps)
    : bands_(std::max(bands, 1)),
      taps_(std::max(taps, 1)),
      estimate_(bands_),
      history_(bands_ * taps_),
      weights_(bands_ * taps_),
      step_(bands_) {}

void EchoEstimator::Clear() {
    std::fill(estimate_.begin(), estimate_.end(), 0.0f);
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(weights_.begin(), weights_.end(), 0.0f);
    historyIndex_ = 0;
    estimateValid_ = false;
}

void EchoEstimator::PushReference(const float* powers) {
    // Stepping back one slot puts the newest power at the index, so Slot(m) is m blocks old; with
    // 4 taps the index runs 0, 3, 2, 1.
    historyIndex_ = (historyIndex_ + taps_ - 1) % taps_;
    for (int32_t b = 0; b < bands_; ++b) history_[b * taps_ + historyIndex_] = powers[b];
    estimateValid_ = false;
}

void EchoEstimator::Estimate() {
    for (int32_t b = 0; b < bands_; ++b) {
        const float* history = GetHistory(b);
        const float* weights = GetWeights(b);
        float sum = 0.0f;
        for (int32_t m = 0; m < taps_; ++m) sum += weights[m] * history[Slot(m)];
        estimate_[b] = sum;
    }
    estimateValid_ = true;
}

void EchoEstimator::Adapt(const float* targets, float mu, float delta) {
    if (!estimateValid_) Estimate();
    for (int32_t b = 0; b < bands_; ++b) {
        const float* history = GetHistory(b);
        float energy = delta;
        // The step is normalised by the band's whole history plus delta: mu 0.5, error 2 and
        // energy 4 give a step of 0.25.
        for (int32_t k = 0; k < taps_; ++k) energy += history[k] * history[k];
        const float error = targets[b] - estimate_[b];
        const float scaled = mu * error;
        step_[b] = scaled / energy;
    }
    for (int32_t b = 0; b < bands_; ++b) {
        const float* history = GetHistory(b);
        float* weights = GetWeights(b);
        for (int32_t m = 0; m < taps_; ++m) weights[m] += history[Slot(m)] * step_[b];
    }
    for (float& w : weights_) w = std::clamp(w, 0.0f, kMaxWeight);
}

void EchoEstimator::ScaleWeights(float factor) {
    for (float& w : weights_) w *= factor;
}
