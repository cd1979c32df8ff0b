#pragma once
// Reading Sun AU files of 32-bit float samples (what the library's file devices write), mixed down to one
// channel.

#include <cstdint>
#include <string>
#include <vector>

namespace zele2e {

struct MonoAudio {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<float> samples;  // the channels' mean
};

// Throws std::runtime_error for a file that is missing, not AU, or not 32-bit float.
MonoAudio ReadFloatAu(const std::string& path);

}  // namespace zele2e
