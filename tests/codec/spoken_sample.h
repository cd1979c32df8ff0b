#pragma once
// Real speech for the codec's tests: a text spoken by espeak-ng and resampled to 16 kHz mono float by sox
// when the test runs, padded with silence to whole 960-sample frames. Empty when either tool fails.

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/external_tool.h"

namespace codectest {

inline std::vector<float> SpokenSample(const std::string& text)
{
    std::vector<float> samples;
    zeltest::TempDir dir;
    const auto spoken = zeltest::RunProgram({"espeak-ng", "-v", "en-us", "-s", "150", "-w", dir.file("s.wav"), text});
    if (spoken.exitCode != 0) return samples;
    const auto resampled = zeltest::RunProgram({"sox", dir.file("s.wav"), "-r", "16000", "-c", "1", "-e",
                                                "floating-point", "-b", "32", "-t", "raw", dir.file("s.f32")});
    if (resampled.exitCode != 0) return samples;
    std::ifstream in(dir.file("s.f32"), std::ios::binary);
    float v = 0.0f;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    samples.resize((samples.size() / 960 + 1) * 960, 0.0f);
    return samples;
}

}  // namespace codectest
