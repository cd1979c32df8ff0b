// Processor detection from presented CPUID tables, explicit level selection, and the dispatch entries'
// pass-through of the active level.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/arith_reduce.h"
#include "dsp/complex.h"
#include "dsp/memory.h"
#include "dsp/processor.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/fake_cpuid.h"

using namespace zeltest;
using namespace zeltest::cpubit;

namespace {

// Read before any test runs: the level the library starts with.
const DspProcessorLevel levelAtLoad = dspActiveLevel.load();

// The "sse only" case shows that SSE2 itself lifts detection above generic, so every higher case
// carries all three EDX bits.
constexpr uint32_t kSse2Edx = kEdxMmx | kEdxSse | kEdxSse2;

// One scenario: the vendor and leaf-1 EDX/ECX the fake reports, the XCR0 value XGETBV returns,
// whether type 70 is vetoed first, and the level and status detection must give.
struct DetectionCase {
    const char* name;
    const char* vendor;
    uint32_t edx;
    uint32_t ecx;
    uint64_t xcr0;
    bool veto;
    DspProcessorLevel level;
    DspStatus status;
};

// The highest usable feature picks the level even when lower ones are missing. AVX counts only
// with OSXSAVE and both XCR0 bits 1 and 2 set (0x6 or 0x7, not 0x1 or 0x3). SSE4.2 and the other
// extra bits never raise the level. A non-Intel vendor keeps the level but warns, and the veto
// drops AVX to SSE4.1.
const DetectionCase kDetectionCases[] = {
    {"sse only", "GenuineIntel", kEdxMmx | kEdxSse, 0, 0, false, dspLevelGeneric, dspOk},
    {"sse2", "GenuineIntel", kSse2Edx, 0, 0, false, dspLevelSse2, dspOk},
    {"sse3 without ssse3", "GenuineIntel", kSse2Edx, kEcxSse3, 0, false, dspLevelSse3, dspOk},
    {"ssse3 without sse4.1", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3, 0, false, dspLevelSsse3, dspOk},
    {"sse4.1 without avx", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41, 0, false, dspLevelSse41, dspOk},
    {"avx with os support", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxOsxsave | kEcxAvx, 0x7,
     false, dspLevelAvx, dspOk},
    {"avx, os saves no avx state", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxOsxsave | kEcxAvx,
     0x1, false, dspLevelSse41, dspOk},
    {"avx, os saves xmm only", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxOsxsave | kEcxAvx, 0x3,
     false, dspLevelSse41, dspOk},
    {"avx without osxsave", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxAvx, 0x7, false,
     dspLevelSse41, dspOk},
    {"osxsave without avx", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxOsxsave, 0x7, false, dspLevelSse3, dspOk},
    {"usable avx and nothing else", "GenuineIntel", 0, kEcxOsxsave | kEcxAvx, 0x6, false, dspLevelAvx, dspOk},
    {"sse4.1 without ssse3", "GenuineIntel", kSse2Edx, kEcxSse41, 0, false, dspLevelSse41, dspOk},
    {"bits that choose nothing", "GenuineIntel", kSse2Edx | kEdxTsc | kEdxHtt,
     kEcxPclmul | kEcxSse42 | kEcxMovbe | kEcxAes, 0, false, dspLevelSse2, dspOk},
    {"other vendor with sse4.1", "AuthenticAMD", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41, 0, false, dspLevelSse41,
     dspWarnProcessorUnrecognised},
    {"other vendor with avx", "AuthenticAMD", kSse2Edx, kEcxSse41 | kEcxOsxsave | kEcxAvx, 0x7, false, dspLevelAvx,
     dspWarnProcessorUnrecognised},
    {"level 5 vetoed", "GenuineIntel", kSse2Edx, kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxOsxsave | kEcxAvx, 0x7, true,
     dspLevelSse41, dspOk},
};

TEST(DspProcessor, LevelAndStatusForEveryProcessorCase)
{
    // Expected levels differ between cases, so the test relies on each new scoped source starting
    // detection again rather than reusing the previous case's cached mask.
    for (const DetectionCase& c : kDetectionCases) {
        SCOPED_TRACE(c.name);
        FakeCpuid cpu;
        cpu.vendor = c.vendor;
        cpu.leaf1.edx = c.edx;
        cpu.leaf1.ecx = c.ecx;
        cpu.xcr0 = c.xcr0;
        ScopedCpuid scoped(cpu);
        // The veto is set before initialisation because it takes effect at the next detection.
        if (c.veto) {
            EXPECT_EQ(dspVetoProcessorType(70), dspOk);
        }
        EXPECT_EQ(dspInitProcessorDispatch(), c.status);
        EXPECT_EQ(dspActiveLevel.load(), c.level);
        // XGETBV only runs when CPUID reports both OSXSAVE and AVX.
        EXPECT_EQ(cpu.xgetbvCalls > 0, (c.ecx & kEcxOsxsave) && (c.ecx & kEcxAvx));
        // A second call chooses the same from the cached mask, even if the processor now said otherwise.
        cpu.leaf1 = {};
        EXPECT_EQ(dspInitProcessorDispatch(), c.status);
        EXPECT_EQ(dspActiveLevel.load(), c.level);
    }
}

TEST(DspProcessor, WithoutCpuidTheLevelIsGenericAndTheStatusWarns)
{
    FakeCpuid cpu;
    cpu.hasCpuid = false;
    cpu.leaf1 = {0, 0, kEcxSse41, kSse2Edx};
    ScopedCpuid scoped(cpu);
    // Forcing SSE3 first proves that detection without CPUID actively resets the level to generic
    // rather than leaving it.
    dspForceLevelForTesting(dspLevelSse3);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(dspInitProcessorDispatch(), dspWarnProcessorUnrecognised);
        EXPECT_EQ(dspActiveLevel.load(), dspLevelGeneric);
    }
    // 123 is a sentinel: a query failing with dspErrNoCpuid must leave the output untouched.
    uint64_t mask = 123;
    EXPECT_EQ(dspQueryFeatureMask(&mask), dspErrNoCpuid);
    EXPECT_EQ(mask, 123u);
    // Nothing was cached: once CPUID answers, the query computes the mask.
    cpu.hasCpuid = true;
    EXPECT_EQ(dspQueryFeatureMask(&mask), dspOk);
    // Leaf 1 was filled as eax, ebx, ecx, edx, so ECX gives SSE4.1 and EDX gives MMX, SSE and
    // SSE2, each its own feature bit.
    EXPECT_EQ(mask, dspFeatureMmx | dspFeatureSse | dspFeatureSse2 | dspFeatureSse41);
}

TEST(DspProcessor, FeatureMaskBits)
{
    struct Bit {
        uint32_t edx, ecx;
        uint64_t mask;
    };
    // Each row sets one CPUID bit, or a pair, and expects exactly the mask bits it maps to.
    // OSXSAVE alone and TSC/HTT add nothing.
    const Bit bits[] = {
        {kEdxMmx, 0, dspFeatureMmx},           {kEdxSse, 0, dspFeatureSse},         {kEdxSse2, 0, dspFeatureSse2},
        {0, kEcxSse3, dspFeatureSse3},         {0, kEcxSsse3, dspFeatureSsse3},     {0, kEcxMovbe, dspFeatureMovbe},
        {0, kEcxSse41, dspFeatureSse41},       {0, kEcxSse42, dspFeatureSse42},     {0, kEcxAvx, dspFeatureAvx},
        {0, kEcxAes, dspFeatureAes},           {0, kEcxPclmul, dspFeaturePclmulqdq}, {0, kEcxOsxsave, 0},
        {kEdxTsc | kEdxHtt, 0, 0},
        {0, kEcxOsxsave | kEcxAvx, dspFeatureAvx | dspFeatureAvxUsable},
    };
    for (const Bit& b : bits) {
        FakeCpuid cpu;
        cpu.leaf1.edx = b.edx;
        cpu.leaf1.ecx = b.ecx;
        cpu.xcr0 = 0x6;
        ScopedCpuid scoped(cpu);
        uint64_t mask = 0;
        ASSERT_EQ(dspQueryFeatureMask(&mask), dspOk);
        EXPECT_EQ(mask, b.mask) << std::hex << b.edx << " " << b.ecx;
    }
}

TEST(DspProcessor, MaskShareTestReadsTheCacheWithoutFillingIt)
{
    FakeCpuid cpu;
    cpu.leaf1 = {0, 0, kEcxSse41, kSse2Edx};
    ScopedCpuid scoped(cpu);
    // The cache is empty before detection, so this is false although the fake reports SSE4.1;
    // reading the cache does not fill it.
    EXPECT_FALSE(dspFeatureMaskShares(dspFeatureSse41));
    EXPECT_EQ(dspInitProcessorDispatch(), dspOk);
    // True when any requested bit is cached: SSE4.1 is, though AVX is not. With neither AVX nor
    // SSSE3 cached, the next check is false.
    EXPECT_TRUE(dspFeatureMaskShares(dspFeatureSse41 | dspFeatureAvx));
    EXPECT_FALSE(dspFeatureMaskShares(dspFeatureAvx | dspFeatureSsse3));
}

TEST(DspProcessor, ExplicitSelectionByProcessorType)
{
    struct Code {
        int32_t code;
        DspProcessorLevel level;
    };
    const Code known[] = {{-1, dspLevelGeneric}, {0, dspLevelGeneric},  {5, dspLevelGeneric}, {16, dspLevelGeneric},
                          {64, dspLevelGeneric}, {96, dspLevelGeneric}, {6, dspLevelSse2},    {7, dspLevelSse2},
                          {9, dspLevelSse2},     {17, dspLevelSse2},    {65, dspLevelSse2},   {8, dspLevelSse3},
                          {10, dspLevelSse3},    {11, dspLevelSse3},    {32, dspLevelSse3},   {66, dspLevelSse3},
                          {33, dspLevelSsse3},   {34, dspLevelSsse3},   {36, dspLevelSsse3},  {67, dspLevelSsse3},
                          {35, dspLevelSse41},   {37, dspLevelSse41},   {38, dspLevelSse41},  {68, dspLevelSse41},
                          {69, dspLevelSse41},   {70, dspLevelAvx}};
    // Puts the shared active level back when the test ends, since every iteration changes it.
    ScopedDspLevel restore(dspActiveLevel.load());
    for (const Code& c : known) {
        // Each code starts from a level other than its expected one, so a call that changed
        // nothing cannot pass. For example, code 70 expects AVX and so starts from generic.
        dspForceLevelForTesting(c.level == dspLevelAvx ? dspLevelGeneric : dspLevelAvx);
        EXPECT_EQ(dspSetProcessorDispatchForType(c.code), dspOk) << c.code;
        EXPECT_EQ(dspActiveLevel.load(), c.level) << c.code;
    }
    // Codes in the gaps between and beyond the known ones are rejected and leave the forced SSSE3
    // level unchanged.
    for (int32_t code : {-2, 12, 15, 18, 31, 39, 63, 71, 97, 1000}) {
        dspForceLevelForTesting(dspLevelSsse3);
        EXPECT_EQ(dspSetProcessorDispatchForType(code), dspErrUnknownProcessorCode) << code;
        EXPECT_EQ(dspActiveLevel.load(), dspLevelSsse3) << code;
    }
}

TEST(DspProcessor, OnlyCode70VetoesLevel5)
{
    FakeCpuid cpu;
    cpu.leaf1 = {0, 0, kEcxSse41 | kEcxOsxsave | kEcxAvx, kSse2Edx};
    cpu.xcr0 = 0x7;
    ScopedCpuid scoped(cpu);
    // Codes 69 and 5 are accepted but veto nothing, so with XCR0 0x7 detection still reaches AVX;
    // only after 70 does it stop at SSE4.1.
    EXPECT_EQ(dspVetoProcessorType(69), dspOk);
    EXPECT_EQ(dspVetoProcessorType(5), dspOk);
    dspInitProcessorDispatch();
    EXPECT_EQ(dspActiveLevel.load(), dspLevelAvx);
    EXPECT_EQ(dspVetoProcessorType(70), dspOk);
    dspInitProcessorDispatch();
    EXPECT_EQ(dspActiveLevel.load(), dspLevelSse41);
}

TEST(DspProcessor, ThisProcessor)
{
    // A null source makes detection query the processor the test runs on, whose answer is then
    // checked against the compiler's feature builtins.
    dspSetCpuidSourceForTesting(nullptr);
    const DspStatus status = dspInitProcessorDispatch();
    const DspProcessorLevel level = dspActiveLevel.load();
    dspSetCpuidSourceForTesting(nullptr);
    __builtin_cpu_init();
    // The chain ends at SSE2 rather than generic, so the test expects at least SSE2 on any
    // processor it runs on.
    const DspProcessorLevel expected = __builtin_cpu_supports("avx")      ? dspLevelAvx
                                       : __builtin_cpu_supports("sse4.1") ? dspLevelSse41
                                       : __builtin_cpu_supports("ssse3")  ? dspLevelSsse3
                                       : __builtin_cpu_supports("sse3")   ? dspLevelSse3
                                                                          : dspLevelSse2;
    EXPECT_EQ(level, expected);
    EXPECT_EQ(level, HighestDspLevel());
    // Only an Intel vendor gives dspOk; any other gives the unrecognised warning.
    EXPECT_EQ(status, __builtin_cpu_is("intel") ? dspOk : dspWarnProcessorUnrecognised);
}

TEST(DspDispatch, TheLibraryStartsAtTheGenericLevel)
{
    EXPECT_EQ(levelAtLoad, dspLevelGeneric);
    // At level 0 the entries run the generic builds: their minimum/maximum lets a leading NaN stand.
    ScopedDspLevel generic(dspLevelGeneric);
    const float v[3] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f};
    float lo = 0, hi = 0;
    ASSERT_EQ(dspMinMaxF32(v, 3, &lo, &hi), dspOk);
    EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));
}

TEST(DspDispatch, EntriesRunTheBuildOfTheActiveLevel)
{
    // Each build level answers this call differently from the generic one, so the entry's result
    // shows which build ran.
    const float v[3] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f};
    forEachDspLevel([&](DspProcessorLevel level) {
        float lo = 0, hi = 0;
        ASSERT_EQ(dspMinMaxF32(v, 3, &lo, &hi), dspOk);
        // At generic the leading NaN wins both results; every other build skips it and returns the
        // extremes of the rest, 1 and 2.
        if (level == dspLevelGeneric) {
            EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));
        } else {
            EXPECT_EQ(lo, 1.0f);
            EXPECT_EQ(hi, 2.0f);
        }
    });
}

TEST(DspDispatch, EntriesPassTheirArgumentsThroughUnchecked)
{
    float buffer[4] = {};
    DspComplex32 c[2] = {};
    forEachDspLevel([&](DspProcessorLevel) {
        // The complex sum tests its length before its pointers; the clears test the pointer first.
        EXPECT_EQ(dspAddC32InPlace(nullptr, c, 0), dspErrLength);
        EXPECT_EQ(dspAddC32InPlace(nullptr, c, 1), dspErrNullPointer);
        // With a null pointer and length 0 the pointer error wins, the reverse of the complex
        // sum's order.
        EXPECT_EQ(dspZeroF32(nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspZeroF32(buffer, 0), dspErrLength);
        // A zero-length allocation gives null, and freeing null is called at every level to show
        // that it returns.
        EXPECT_EQ(dspAllocF32(0), nullptr);
        dspFree(nullptr);
    });
}

}  // namespace
