#pragma once
// The resampler's built-in low-pass prototypes, one per factor f = max(up, down) from 1 to 6, designed at
// the zero-stuffed rate: f = 1 is the single tap 1.0; f > 1 has 8f symmetric taps, a gain of about 0.992
// at 0, half amplitude at pi/f and at least 43 dB of attenuation from 1.5 pi/f to pi.

#include <cstdint>
#include <span>

// The taps of factor f, or an empty span for a factor outside 1 to 6.
std::span<const float> ResamplerPrototype(int32_t factor);
