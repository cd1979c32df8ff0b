/*
 * Finds this processor's highest level once, by running the library's detection against the real
 * processor, and lists every level from generic up to it. ScopedDspLevel forces a level for its
 * lifetime and restores, on destruction, the level that was active at construction.
 */
#include "tests/dsp/dsp_levels.h"

namespace zeltest {

const char* DspLevelName(DspProcessorLevel level)
{
    static const char* const names[dspLevelCount] = {"Generic", "Sse2", "Sse3", "Ssse3", "Sse41", "Avx"};
    return level >= 0 && level < dspLevelCount ? names[level] : "?";
}

DspProcessorLevel HighestDspLevel()
{
    // Detection writes dspActiveLevel, so the level in force is saved first and forced back
    // afterwards. The static runs this only on the first call.
    static const DspProcessorLevel highest = [] {
        const DspProcessorLevel saved = dspActiveLevel.load();
        dspSetCpuidSourceForTesting(nullptr);
        dspInitProcessorDispatch();
        const DspProcessorLevel detected = dspActiveLevel.load();
        dspSetCpuidSourceForTesting(nullptr);
        dspForceLevelForTesting(saved);
        return detected;
    }();
    return highest;
}

std::vector<DspProcessorLevel> SupportedDspLevels()
{
    std::vector<DspProcessorLevel> levels;
    for (int level = dspLevelGeneric; level <= HighestDspLevel(); ++level) levels.push_back(static_cast<DspProcessorLevel>(level));
    return levels;
}

ScopedDspLevel::ScopedDspLevel(DspProcessorLevel level) : previous_(dspActiveLevel.load())
{
    dspForceLevelForTesting(level);
}

ScopedDspLevel::~ScopedDspLevel() { dspForceLevelForTesting(previous_); }

std::vector<DspProcessorLevel> SupportedSseDspLevels()
{
    std::vector<DspProcessorLevel> levels = SupportedDspLevels();
    // The full list always starts at dspLevelGeneric, so dropping the first entry leaves the SSE
    // levels.
    levels.erase(levels.begin());
    return levels;
}

}  // namespace zeltest
