/*
 * Detects processor features through a replaceable CPUID source and stores the build level that
 * the dispatch entries read. dspInitProcessorDispatch takes the feature mask, turns it into a
 * level and stores it; any veto from dspVetoProcessorType is applied at that step. The mask is
 * filled from leaf 1 and XGETBV on the first successful query and then cached. The set-level
 * functions store a level without detection, and the test hook swaps the source and clears the
 * cache, the veto and the level.
 */
#include "dsp/processor.h"

#include <cpuid.h>

// Constant-initialised, so entries called before detection run the generic builds.
constinit std::atomic<DspProcessorLevel> dspActiveLevel{dspLevelGeneric};

namespace {

// The processor's own answers; dspCpuid falls back to it when no test source is injected.
class ProcessorCpuid final : public DspCpuidSource {
public:
    bool HasCpuid() const override
    {
        // On 32-bit code this flips the EFLAGS identification bit; on x86-64 CPUID always exists.
        return __get_cpuid_max(0, nullptr) != 0;
    }

    DspCpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) const override
    {
        DspCpuidResult r{};
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    }

    uint64_t Xgetbv(uint32_t index) const override
    {
        uint32_t lo = 0;
        uint32_t hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
        return (uint64_t{hi} << 32) | lo;
    }
};

// Detection state. The caller serialises detection (one thread, once), so plain stores do; the source
// pointer is atomic because the memory kernels read it from any thread.
std::atomic<const DspCpuidSource*> injectedSource{nullptr};
// Meaningful only while cacheFilled is set; dspFeatureMaskShares reads it as is, so before a query
// it answers false.
uint64_t cachedMask = 0;
bool cacheFilled = false;
// Read only by the next dspInitProcessorDispatch; the level already stored is left alone.
bool avxVetoed = false;

bool bit(uint32_t word, int n) { return (word >> n) & 1u; }

uint64_t maskFromLeaf1(const DspCpuidSource& cpu)
{
    const DspCpuidResult r = cpu.Cpuid(1, 0);
    uint64_t mask = 0;
    if (bit(r.edx, 23)) mask |= dspFeatureMmx;
    if (bit(r.edx, 25)) mask |= dspFeatureSse;
    if (bit(r.edx, 26)) mask |= dspFeatureSse2;
    if (bit(r.ecx, 0)) mask |= dspFeatureSse3;
    if (bit(r.ecx, 9)) mask |= dspFeatureSsse3;
    if (bit(r.ecx, 22)) mask |= dspFeatureMovbe;
    if (bit(r.ecx, 19)) mask |= dspFeatureSse41;
    if (bit(r.ecx, 20)) mask |= dspFeatureSse42;
    if (bit(r.ecx, 28)) mask |= dspFeatureAvx;
    if (bit(r.ecx, 25)) mask |= dspFeatureAes;
    if (bit(r.ecx, 1)) mask |= dspFeaturePclmulqdq;
    // XGETBV exists only when the operating system has set OSXSAVE.
    if (bit(r.ecx, 27) && bit(r.ecx, 28)) {
        const uint64_t xcr0 = cpu.Xgetbv(0);
        // XCR0 bits 1 and 2 enable XMM and YMM state; both are needed, so an XCR0 of 0x3 leaves
        // AVX unusable.
        if ((xcr0 & 0x6) == 0x6) mask |= dspFeatureAvxUsable;
    }
    return mask;
}

}  // namespace

bool dspIsGenuineIntel()
{
    const DspCpuidSource& cpu = dspCpuid();
    if (!cpu.HasCpuid()) return false;
    const DspCpuidResult r = cpu.Cpuid(0, 0);
    // "Genu" "ineI" "ntel" in EBX, EDX, ECX.
    return r.ebx == 0x756E6547u && r.edx == 0x49656E69u && r.ecx == 0x6C65746Eu;
}

const DspCpuidSource& dspProcessorCpuid()
{
    // Never destroyed: an engine's first set-up on a game thread may read it while the process exits.
    static const ProcessorCpuid& processor = *new ProcessorCpuid;
    return processor;
}

const DspCpuidSource& dspCpuid()
{
    // Acquire pairs with the release store in the test hook, so a thread that sees the new pointer
    // also sees the object it points to.
    const DspCpuidSource* source = injectedSource.load(std::memory_order_acquire);
    return source ? *source : dspProcessorCpuid();
}

DspStatus dspQueryFeatureMask(uint64_t* mask)
{
    // A failed query leaves the cache empty, so a later call asks the source again.
    if (!cacheFilled) {
        const DspCpuidSource& cpu = dspCpuid();
        if (!cpu.HasCpuid()) return dspErrNoCpuid;
        cachedMask = maskFromLeaf1(cpu);
        cacheFilled = true;
    }
    *mask = cachedMask;
    return dspOk;
}

bool dspFeatureMaskShares(uint64_t mask) { return (cachedMask & mask) != 0; }

DspProcessorLevel dspLevelForFeatures(uint64_t mask, bool vetoed)
{
    // AVX counts only with the usable bit too: a mask of 0x15C (AVX, SSE4.1, SSSE3, SSE3, SSE2)
    // gives level 4, while 0x35C gives level 5 unless vetoed.
    const bool avx = (mask & dspFeatureAvx) && (mask & dspFeatureAvxUsable);
    if (avx && !vetoed) return dspLevelAvx;
    if (mask & dspFeatureSse41) return dspLevelSse41;
    if (mask & dspFeatureSsse3) return dspLevelSsse3;
    if (mask & dspFeatureSse3) return dspLevelSse3;
    if (mask & dspFeatureSse2) return dspLevelSse2;
    return dspLevelGeneric;
}

DspStatus dspInitProcessorDispatch()
{
    uint64_t mask = 0;
    DspProcessorLevel level = dspLevelGeneric;
    // Without CPUID the generic level is still stored, replacing whatever was set before.
    if (dspQueryFeatureMask(&mask) == dspOk) level = dspLevelForFeatures(mask, avxVetoed);
    dspActiveLevel.store(level, std::memory_order_relaxed);
    return dspIsGenuineIntel() ? dspOk : dspWarnProcessorUnrecognised;
}

DspStatus dspSetProcessorDispatchForType(int32_t code)
{
    DspProcessorLevel level;
    switch (code) {
    case -1: case 0: case 1: case 2: case 3: case 4: case 5: case 16: case 64: case 96:
        level = dspLevelGeneric;
        break;
    case 6: case 7: case 9: case 17: case 65:
        level = dspLevelSse2;
        break;
    case 8: case 10: case 11: case 32: case 66:
        level = dspLevelSse3;
        break;
    case 33: case 34: case 36: case 67:
        level = dspLevelSsse3;
        break;
    case 35: case 37: case 38: case 68: case 69:
        level = dspLevelSse41;
        break;
    case 70:
        level = dspLevelAvx;
        break;
    default:
        // Returns before the store, so an unknown code leaves the active level unchanged.
        return dspErrUnknownProcessorCode;
    }
    dspActiveLevel.store(level, std::memory_order_relaxed);
    return dspOk;
}

DspStatus dspVetoProcessorType(int32_t code)
{
    // The active level is not touched; it drops from 5 only when detection runs again.
    if (code == 70) avxVetoed = true;
    return dspOk;
}

void dspSetCpuidSourceForTesting(const DspCpuidSource* source)
{
    injectedSource.store(source, std::memory_order_release);
    // Clearing the cache makes the next query read the new source instead of the old mask.
    cachedMask = 0;
    cacheFilled = false;
    avxVetoed = false;
    dspActiveLevel.store(dspLevelGeneric, std::memory_order_relaxed);
}

void dspForceLevelForTesting(DspProcessorLevel level) { dspActiveLevel.store(level, std::memory_order_relaxed); }
