#pragma once
// Conversions between planar blocks (channel after channel) and interleaved ones (frame after frame).

#include <cstdint>

// destination[f x channels + c] = source[c x frames + f], frames = count / channels. False (nothing
// written) when channels <= 0, count <= 0, count is not a multiple of channels, or a pointer is null.
bool InterleaveChannels(int32_t count, const float* source, float* destination, int32_t channels);
// destination[c x frames + f] = source[f x channels + c]; the same checks.
bool DeinterleaveChannels(int32_t count, const float* source, float* destination, int32_t channels);
