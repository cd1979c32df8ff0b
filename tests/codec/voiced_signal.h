#pragma once
// A voiced-like signal at 16 kHz for the codec's tests and benchmark: twenty harmonics of a gliding pitch
// with a syllable rhythm and a little noise.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace codectest {

inline std::vector<float> VoicedSignal(int frames, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> x(static_cast<size_t>(frames) * 960);
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double f0 = 110.0 + 50.0 * std::sin(i / 7000.0);
        phase += 2.0 * std::numbers::pi * f0 / 16000.0;
        double v = 0.0;
        for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) * 0.25 / h;
        const double envelope = 0.5 + 0.5 * std::sin(i / 1500.0);
        x[i] = static_cast<float>(v * envelope) + noise(random);
    }
    return x;
}

}  // namespace codectest
