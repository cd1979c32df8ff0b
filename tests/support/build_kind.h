#pragma once
// Which build the tests run in.

namespace zeltest {

#if defined(ZEL_SANITIZED_BUILD)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Long numeric sweeps (the largest transform orders) run in the optimised build only: the sanitizers add
// nothing to pure arithmetic that the smaller cases, which take every code path, do not already check.
inline constexpr const char* kSweepSkipped = "a long numeric sweep: it runs in the optimised build";

}  // namespace zeltest
