#pragma once
// Runs a test body at every processor level this machine supports.
//
//   forEachDspLevel([&](DspProcessorLevel level) { ... call the dsp entries ... });
//
// Each pass forces dspActiveLevel to one level (lowest first) with a SCOPED_TRACE naming it, and the
// level in force before is restored afterwards. Make specs and states inside the body: they belong to
// the level that made them.

#include <gtest/gtest.h>

#include <vector>

#include "dsp/processor.h"

// The builds of one operation as a table indexed by level; the SSE form leaves the generic slot null.
#define DSP_LEVEL_BUILDS(name) {name##_Generic, name##_Sse2, name##_Sse3, name##_Ssse3, name##_Sse41, name##_Avx}
#define DSP_SSE_LEVEL_BUILDS(name) {nullptr, name##_Sse2, name##_Sse3, name##_Ssse3, name##_Sse41, name##_Avx}

namespace zeltest {

const char* DspLevelName(DspProcessorLevel level);

// The level detection picks on this processor, and every level up to it.
DspProcessorLevel HighestDspLevel();
std::vector<DspProcessorLevel> SupportedDspLevels();
// The same without the generic build: the SSE levels this machine supports.
std::vector<DspProcessorLevel> SupportedSseDspLevels();

class ScopedDspLevel {
public:
    explicit ScopedDspLevel(DspProcessorLevel level);
    ~ScopedDspLevel();
    ScopedDspLevel(const ScopedDspLevel&) = delete;
    ScopedDspLevel& operator=(const ScopedDspLevel&) = delete;

private:
    DspProcessorLevel previous_;
};

template <class Body>
void forEachDspLevel(Body&& body)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        ScopedDspLevel scoped(level);
        body(level);
    }
}

}  // namespace zeltest
