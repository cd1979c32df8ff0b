#pragma once
// Frames of transform coefficients for the codec's tests: a speech-like spectrum (levels falling with
// frequency, a few strong harmonics, Laplacian detail), and helpers to encode and decode them directly.

#include "codec/tollhaven_codec.h"

#include <cmath>
#include <random>
#include <vector>

namespace codectest {

inline std::vector<float> SpeechLikeCoefficients(std::mt19937& random, float level = 1.0f) {
    std::vector<float> x(tollhaven::kFrameSamples);
    std::exponential_distribution<float> detail(1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float pitch = 6.0f + 6.0f * unit(random);  // harmonic spacing in coefficients
    for (int s = 0; s < tollhaven::kSubBlocksPerFrame; ++s) {
        const float blockLevel = level * std::pow(10.0f, (unit(random) - 0.5f));
        for (int k = 0; k < tollhaven::kSubBlockLength; ++k) {
            const float fall = std::exp(-k / 90.0f);
            const float harmonic = std::fmod(k, pitch) < 1.0f ? 6.0f : 1.0f;
            const float sign = unit(random) < 0.5f ? -1.0f : 1.0f;
            x[s * tollhaven::kSubBlockLength + k] = sign * blockLevel * fall * harmonic * detail(random) * 0.05f;
        }
    }
    return x;
}

// Encodes a copy of the coefficients; the frame's bytes, empty on failure (result in *code).
inline std::vector<uint8_t> EncodeCoefficients(TollhavenEncoder& encoder, std::vector<float> x, int mode,
                                               int* code = nullptr) {
    std::vector<uint8_t> out(CodecBitBuffer::kCapacity);
    const int n = TollhavenCodec::EncodeFrame(x.data(), mode, encoder, static_cast<uint32_t>(out.size()), out.data());
    if (code) *code = n;
    if (n < 0) return {};
    out.resize(n);
    return out;
}

// Segmental-style SNR in dB of a decoded frame against its source, over coefficients 0 to end - 1.
inline double SnrDb(const std::vector<float>& ref, const std::vector<float>& got, int end) {
    double signal = 0, error = 0;
    for (int s = 0; s < tollhaven::kSubBlocksPerFrame; ++s) {
        for (int k = 0; k < end; ++k) {
            const int i = s * tollhaven::kSubBlockLength + k;
            signal += double(ref[i]) * ref[i];
            error += double(ref[i] - got[i]) * (ref[i] - got[i]);
        }
    }
    return 10.0 * std::log10(signal / (error + 1e-30));
}

}  // namespace codectest
