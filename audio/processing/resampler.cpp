/*
 * Runs a polyphase multirate FIR of the library for rational rate changes. Init scales a built-in
 * prototype, SetFilter creates the library state that Process runs block by block, and that state
 * carries the filter history between calls.
 */
#include "audio/processing/resampler.h"

#include "audio/processing/resampler_prototypes.h"
#include "dsp/dsp.h"

#include <algorithm>
#include <array>

namespace {

constexpr int32_t kLargestFactor = 6;
// The longest prototype, padded to a multiple of any up.
constexpr size_t kLongestTaps = 8 * kLargestFactor + kLargestFactor;

}  // namespace

void Resampler::StateFree::operator()(DspFirState* state) const { dspFirFree(state); }

Resampler::Resampler() = default;

Resampler::~Resampler() = default;

bool Resampler::Init(int32_t up, int32_t down) {
    if (up < 1 || up > kLargestFactor || down < 1 || down > kLargestFactor) return false;
    const std::span<const float> prototype = ResamplerPrototype(std::max(up, down));
    std::array<float, kLongestTaps> taps{};
    const float gain = static_cast<float>(up);
    // Taps past the prototype stay zero from value-initialisation and form the padding.
    for (size_t i = 0; i < prototype.size(); ++i) taps[i] = prototype[i] * gain;
    // The multirate state takes whole groups of up taps: trailing zero taps complete the last group
    // (8f is not a multiple of up for 3:4, 3:5 and 5:6) and change no output.
    const int32_t length = static_cast<int32_t>(prototype.size());
    // For 3:4 the prototype of 4 has 32 taps, rounded up to 33, the next multiple of 3.
    return SetFilter(up, down, taps.data(), (length + up - 1) / up * up);
}

bool Resampler::SetFilter(int32_t up, int32_t down, const float* taps, int32_t tapsLength) {
    if (up < 1 || down < 1 || !taps || tapsLength <= 0 || tapsLength % up != 0) return false;
    // The old state is dropped before the new one is created, so a failed create leaves no filter.
    filter_.reset();
    DspFirState* state = nullptr;
    if (dspFirMultirateCreate(&state, taps, tapsLength, up, 0, down, 0, nullptr) != dspOk || !state) return false;
    filter_.reset(state);
    ClearDelayLine();
    tapsLength_ = tapsLength;
    up_ = up;
    down_ = down;
    return true;
}

void Resampler::Release() { filter_.reset(); }

void Resampler::ClearDelayLine() {
    if (filter_) dspFirSetDelayLine(filter_.get(), nullptr);
}

bool Resampler::Process(const float* source, float* destination, int32_t count) {
    if (!filter_) return false;
    // With down 3, a count of 960 filters 320 blocks; 961 also gives 320, and its last sample is
    // not read.
    const int32_t blocks = count / down_;
    if (source == destination) return dspFirF32InPlace(destination, blocks, filter_.get()) == dspOk;
    return dspFirF32(source, destination, blocks, filter_.get()) == dspOk;
}

bool Resampler::ProcessInPlace(float* buffer, int32_t count) { return Process(buffer, buffer, count); }
