#pragma once
// By jitter-buffer size index: the largest arrival jitter (ms) the size absorbs, and the run of packets under
// the next smaller size's limit needed before going down to it.

#include <array>
#include <cstdint>

inline constexpr std::array<uint32_t, 9> kJitterMaxMs = {0, 0, 90, 150, 210, 270, 310, 390, 450};
inline constexpr std::array<uint32_t, 9> kJitterDownRun = {0xFFFFFFFFu, 640, 640, 640, 1280, 1280, 1280, 1280, 1280};
