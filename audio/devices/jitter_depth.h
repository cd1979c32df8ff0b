#pragma once
// The jitter-buffer depth: how many 60 ms packets an output device keeps queued beyond the one it plays. The
// engine's jitter policy moves the depth between these limits, and a device clamps what it reads to them.

#include <cstdint>

inline constexpr uint32_t kMinJitterDepth = 2;  // also the depth of a new engine
inline constexpr uint32_t kMaxJitterDepth = 8;
