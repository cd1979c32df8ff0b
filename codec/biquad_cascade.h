#pragma once
// The voice font's pre-filter: a sixth-order Butterworth low-pass (-3 dB at 600 Hz for 16 kHz input,
// unit gain at 0 Hz) as three second-order sections in direct form I. Coefficients are doubles, the
// section states floats; states carry over between blocks.

#include <array>
#include <cstdint>

class BiquadCascade {
public:
    static constexpr int kSections = 3;
    // Samples by which the voice font aligns marks found in the filtered frame with its input history.
    static constexpr int kDelay = 16;

    BiquadCascade();

    // Section 0 from input into output, then sections 1 and 2 in place (input may equal output).
    void Process(const float* input, float* output, int count);
    void Reset();

    int32_t sections = kSections;
    // Per section c0 = a1/2, c1 = a2, c2 = b0, c3 = b1/2, c4 = b2 of
    // H(z) = (c2 + 2 c3 z^-1 + c4 z^-2) / (1 + 2 c0 z^-1 + c1 z^-2).
    std::array<std::array<double, 5>, kSections> coefficients{};
    int32_t delay = kDelay;
    // Per section y1, y2, x1, x2.
    std::array<std::array<float, 4>, kSections> states{};
};
