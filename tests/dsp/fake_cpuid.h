/*
 * Answers the library's CPUID and XGETBV queries from public fields that a test fills in, so
 * detection can run against a described processor. ScopedCpuid installs such a source for its
 * scope; on exit it removes the source and forces back the level saved at construction. The
 * counters record how often leaf 2 and XGETBV were queried.
 */
#pragma once
// A processor described by tables, presented to the library's detection.

#include <cstring>
#include <string>

#include "dsp/processor.h"

namespace zeltest {

class FakeCpuid : public DspCpuidSource {
public:
    bool hasCpuid = true;
    std::string vendor = "GenuineIntel";
    uint32_t maxLeaf = 4;
    DspCpuidResult leaf1{};
    DspCpuidResult leaf2{};
    DspCpuidResult leaf4{};
    uint32_t extendedEdx = 0;
    uint64_t xcr0 = 0;
    // These are mutable because Cpuid and Xgetbv are const overrides that still count their calls.
    mutable int xgetbvCalls = 0;
    mutable int leaf2Calls = 0;

    bool HasCpuid() const override { return hasCpuid; }

    DspCpuidResult Cpuid(uint32_t leaf, uint32_t) const override
    {
        switch (leaf) {
        case 0: {
            DspCpuidResult r{maxLeaf, 0, 0, 0};
            char text[12] = {};
            // The vendor text is cut or zero-padded to 12 bytes and split over ebx, edx, then ecx,
            // with maxLeaf in eax.
            std::memcpy(text, vendor.data(), vendor.size() < 12 ? vendor.size() : 12);
            std::memcpy(&r.ebx, text, 4);
            std::memcpy(&r.edx, text + 4, 4);
            std::memcpy(&r.ecx, text + 8, 4);
            return r;
        }
        case 1: return leaf1;
        case 2: ++leaf2Calls; return leaf2;
        case 4: return leaf4;
        // The extended range reports 0x80000001 as its highest leaf, so extendedEdx is the only
        // extended data; any other leaf returns all zeros.
        case 0x80000000u: return {0x80000001u, 0, 0, 0};
        case 0x80000001u: return {0, 0, 0, extendedEdx};
        default: return {};
        }
    }

    uint64_t Xgetbv(uint32_t) const override
    {
        ++xgetbvCalls;
        return xcr0;
    }
};

// Presents `cpu` for a scope, then the real processor again (detection state back as at load).
class ScopedCpuid {
public:
    explicit ScopedCpuid(const DspCpuidSource& cpu) : saved_(dspActiveLevel.load()) { dspSetCpuidSourceForTesting(&cpu); }
    ~ScopedCpuid()
    {
        dspSetCpuidSourceForTesting(nullptr);
        dspForceLevelForTesting(saved_);
    }
    ScopedCpuid(const ScopedCpuid&) = delete;
    ScopedCpuid& operator=(const ScopedCpuid&) = delete;

private:
    DspProcessorLevel saved_;
};

// CPUID leaf 1 feature bits.
namespace cpubit {
inline constexpr uint32_t kEdxTsc = 1u << 4, kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26, kEdxHtt = 1u << 28;
inline constexpr uint32_t kEcxSse3 = 1u << 0, kEcxPclmul = 1u << 1, kEcxSsse3 = 1u << 9, kEcxSse41 = 1u << 19,
                          kEcxSse42 = 1u << 20, kEcxMovbe = 1u << 22, kEcxAes = 1u << 25, kEcxOsxsave = 1u << 27,
                          kEcxAvx = 1u << 28;
}  // namespace cpubit

}  // namespace zeltest
