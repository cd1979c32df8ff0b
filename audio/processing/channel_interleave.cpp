/*
 * Reorders a multi-channel float block between planar and interleaved layout: two channels of
 * three samples, L0 L1 L2 R0 R1 R2, interleave to L0 R0 L1 R1 L2 R2.
 */
#include "audio/processing/channel_interleave.h"

namespace {

bool Valid(int32_t count, const float* source, const float* destination, int32_t channels) {
    return channels > 0 && count > 0 && count % channels == 0 && source && destination;
}

}  // namespace

bool InterleaveChannels(int32_t count, const float* source, float* destination, int32_t channels) {
    if (!Valid(count, source, destination, channels)) return false;
    const int32_t frames = count / channels;
    // Source and destination must be separate arrays; writing in place would overwrite planar
    // samples before they are read.
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t f = 0; f < frames; ++f) destination[f * channels + c] = source[c * frames + f];
    }
    return true;
}

bool DeinterleaveChannels(int32_t count, const float* source, float* destination, int32_t channels) {
    if (!Valid(count, source, destination, channels)) return false;
    const int32_t frames = count / channels;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t f = 0; f < frames; ++f) destination[c * frames + f] = source[f * channels + c];
    }
    return true;
}
