#pragma once
// Processor levels, detection and the level every dispatch entry reads.

#include <atomic>
#include <cstdint>

#include "dsp/status.h"

// Selects the build of every operation; builds carry the suffix of their level.
enum DspProcessorLevel : int32_t {
    dspLevelGeneric = 0,  // _Generic: plain scalar code
    dspLevelSse2 = 1,     // _Sse2
    dspLevelSse3 = 2,     // _Sse3
    dspLevelSsse3 = 3,    // _Ssse3
    dspLevelSse41 = 4,    // _Sse41
    dspLevelAvx = 5,      // _Avx: AVX with operating-system support; runs SSE4.1-class code
};
inline constexpr int dspLevelCount = 6;

// Written once per process, before any other call into the library (by dspInitProcessorDispatch under
// the caller's once-lock), then only read, so a relaxed load is enough. Generic from load on. Hidden,
// so an entry reaches it with one direct load.
extern constinit __attribute__((visibility("hidden"))) std::atomic<DspProcessorLevel> dspActiveLevel;

// Detects the processor and writes dspActiveLevel. Returns dspOk, or dspWarnProcessorUnrecognised when
// the processor has no CPUID or is not "GenuineIntel" (the level is written all the same). A second call
// chooses the same level from the cached feature mask.
DspStatus dspInitProcessorDispatch();

// Sets dspActiveLevel from a processor-type code; dspErrUnknownProcessorCode (nothing changed) for a code
// it does not know.
DspStatus dspSetProcessorDispatchForType(int32_t code);

// Given the code 70, forbids level 5 for later detections; any other code does nothing. Returns dspOk.
DspStatus dspVetoProcessorType(int32_t code);

// Feature mask bits, computed from CPUID leaf 1 (and XGETBV for bit 9).
inline constexpr uint64_t dspFeatureMmx = 0x1;
inline constexpr uint64_t dspFeatureSse = 0x2;
inline constexpr uint64_t dspFeatureSse2 = 0x4;
inline constexpr uint64_t dspFeatureSse3 = 0x8;
inline constexpr uint64_t dspFeatureSsse3 = 0x10;
inline constexpr uint64_t dspFeatureMovbe = 0x20;
inline constexpr uint64_t dspFeatureSse41 = 0x40;
inline constexpr uint64_t dspFeatureSse42 = 0x80;
inline constexpr uint64_t dspFeatureAvx = 0x100;
inline constexpr uint64_t dspFeatureAvxUsable = 0x200;  // AVX and OSXSAVE, and XCR0 enables XMM and YMM state
inline constexpr uint64_t dspFeatureAes = 0x400;
inline constexpr uint64_t dspFeaturePclmulqdq = 0x800;

// The feature mask, computed on the first successful query and cached; dspErrNoCpuid (nothing cached)
// on a processor without CPUID.
DspStatus dspQueryFeatureMask(uint64_t* mask);

// Whether the cached feature mask shares a bit with `mask`; reads the cache without filling it.
bool dspFeatureMaskShares(uint64_t mask);

// The level the detection rules give for a feature mask.
DspProcessorLevel dspLevelForFeatures(uint64_t mask, bool avxVetoed);

// Where detection reads the processor. The processor's own answers come from dspProcessorCpuid(); tests
// present other processors through dspSetCpuidSourceForTesting.
struct DspCpuidResult {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

class DspCpuidSource {
public:
    virtual ~DspCpuidSource() = default;
    // Whether the CPUID instruction exists (the EFLAGS identification-bit test).
    virtual bool HasCpuid() const = 0;
    virtual DspCpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) const = 0;
    // XGETBV; only called when CPUID reports OSXSAVE.
    virtual uint64_t Xgetbv(uint32_t index) const = 0;
};

const DspCpuidSource& dspProcessorCpuid();
// Whether the source has CPUID and its leaf-0 vendor string is "GenuineIntel".
bool dspIsGenuineIntel();
// The source detection and the cache-size lookup read now.
const DspCpuidSource& dspCpuid();

// Test only: reads `source` from now on (null: the processor's own) and returns the library to its
// state at load: feature cache empty, level-5 veto clear, dspActiveLevel generic.
void dspSetCpuidSourceForTesting(const DspCpuidSource* source);

// Test only: runs every entry at `level` from now on. Call it before any spec or state is made: specs and
// states must be used by the builds of the level that made them.
void dspForceLevelForTesting(DspProcessorLevel level);
