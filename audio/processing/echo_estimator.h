#pragma once
// Estimates, per band, the echo power in the microphone from the last blocks of reference band powers: an
// adaptive filter of `taps` non-negative weights per band over the reference powers of the last `taps`
// blocks, adapted by normalised least mean squares. All arithmetic is single precision.

#include <cstdint>
#include <vector>

class EchoEstimator {
public:
    // A cleared estimator of `bands` bands and `taps` weights per band (both at least 1).
    EchoEstimator(int32_t bands, int32_t taps);

    // Zeroes estimate, history and weights; history index 0; estimate not valid.
    void Clear();
    // Enters one block of reference band powers as the newest; the estimate becomes stale.
    void PushReference(const float* powers);
    // estimate[b] = sum over m of weight[b][m] x the reference power of band b m blocks old.
    void Estimate();
    // One step of normalised least mean squares towards the target powers, with step mu and regulariser
    // delta; weights are clamped to [0, 100]. The estimate is not refreshed afterwards.
    void Adapt(const float* targets, float mu, float delta);
    // Multiplies every weight by `factor`.
    void ScaleWeights(float factor);

    int32_t GetBands() const { return bands_; }
    int32_t GetTaps() const { return taps_; }
    int32_t GetHistoryIndex() const { return historyIndex_; }
    bool IsEstimateValid() const { return estimateValid_; }
    const float* GetEstimate() const { return estimate_.data(); }
    // Band b's reference history (taps values, a ring whose newest entry is at the history index).
    const float* GetHistory(int32_t band) const { return history_.data() + band * taps_; }
    // Band b's weights; weight m belongs to the reference power m blocks old.
    const float* GetWeights(int32_t band) const { return weights_.data() + band * taps_; }
    float* GetWeights(int32_t band) { return weights_.data() + band * taps_; }
    const float* GetStep() const { return step_.data(); }

    static constexpr float kMaxWeight = 100.0f;

private:
    // Position in band b's ring of the reference power m blocks old.
    int32_t Slot(int32_t m) const { return (historyIndex_ + m) % taps_; }

    int32_t bands_;
    int32_t taps_;
    int32_t historyIndex_ = 0;
    bool estimateValid_ = false;
    std::vector<float> estimate_;
    std::vector<float> history_;
    std::vector<float> weights_;
    std::vector<float> step_;
};
