// The processor queries, the cache-size lookup and the floating-point environment functions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/fp_env.h"
#include "dsp/processor_info.h"
#include "tests/dsp/fake_cpuid.h"

using namespace zeltest;
using namespace zeltest::cpubit;

namespace {

TEST(DspProcessorInfo, SingleFeatureTestsReadLeaf1)
{
    // Each entry pairs a query with the one leaf-1 bit it reads, either in EDX or in ECX.
    struct Feature {
        int (*test)();
        uint32_t edx, ecx;
    };
    const Feature features[] = {{dspCpuHasTsc, kEdxTsc, 0},      {dspCpuHasMmx, kEdxMmx, 0},
                                {dspCpuHasSse, kEdxSse, 0},      {dspCpuHasSse2, kEdxSse2, 0},
                                {dspCpuHasSse3, 0, kEcxSse3},    {dspCpuHasSsse3, 0, kEcxSsse3},
                                {dspCpuHasSse41, 0, kEcxSse41},  {dspCpuHasSse42, 0, kEcxSse42},
                                {dspCpuHasMovbe, 0, kEcxMovbe}};
    for (const Feature& f : features) {
        FakeCpuid cpu;
        ScopedCpuid scoped(cpu);
        // First every bit except the tested one is set in both registers, which must give 0. Then
        // only the tested bit is set, which must give 1. Without CPUID the answer is 0 whatever
        // the registers hold.
        cpu.leaf1.edx = ~f.edx;
        cpu.leaf1.ecx = ~f.ecx;
        EXPECT_EQ(f.test(), 0) << std::hex << f.edx << " " << f.ecx;
        cpu.leaf1.edx = f.edx;
        cpu.leaf1.ecx = f.ecx;
        EXPECT_EQ(f.test(), 1) << std::hex << f.edx << " " << f.ecx;
        cpu.hasCpuid = false;
        EXPECT_EQ(f.test(), 0);
    }
}

TEST(DspProcessorInfo, HyperThreadingNeedsTheFlagAndSeveralLogicalProcessors)
{
    FakeCpuid cpu;
    ScopedCpuid scoped(cpu);
    cpu.leaf1.edx = kEdxHtt;
    // EBX bits 16 to 23 hold the logical processor count. A count of 1 gives no hyper-threading
    // even with the flag set, 2 gives it, and clearing the flag turns it off again.
    cpu.leaf1.ebx = 1u << 16;
    EXPECT_EQ(dspCpuHasHyperThreading(), 0);
    cpu.leaf1.ebx = 2u << 16;
    EXPECT_EQ(dspCpuHasHyperThreading(), 1);
    cpu.leaf1.edx = 0;
    EXPECT_EQ(dspCpuHasHyperThreading(), 0);
}

TEST(DspProcessorInfo, LeavesCoresAndIntel64)
{
    FakeCpuid cpu;
    ScopedCpuid scoped(cpu);
    cpu.maxLeaf = 0xB;
    // Leaf 4 EAX bits 26 to 31 hold cores minus one, so 5 gives 6 cores. Bit 29 of the extended
    // EDX is the 64-bit flag.
    cpu.leaf4.eax = (5u << 26) | 0x121;
    cpu.extendedEdx = 1u << 29;
    EXPECT_EQ(dspCpuMaxBasicLeaf(), 0xBu);
    EXPECT_EQ(dspCpuCoresPerPackage(), 6);
    EXPECT_EQ(dspCpuHasIntel64(), 1);
    // With the highest basic leaf at 3, leaf 4 is out of reach, and the core count falls back to
    // 1.
    cpu.maxLeaf = 3;
    cpu.extendedEdx = 0;
    EXPECT_EQ(dspCpuCoresPerPackage(), 1);
    EXPECT_EQ(dspCpuHasIntel64(), 0);
    cpu.hasCpuid = false;
    EXPECT_EQ(dspCpuMaxBasicLeaf(), 0u);
}

TEST(DspProcessorInfo, InformationRecord)
{
    FakeCpuid cpu;
    ScopedCpuid scoped(cpu);
    // 0x000906EA splits into stepping A (bits 0 to 3), model E (4 to 7), family 6 (8 to 11),
    // extended model 9 (16 to 19) and extended family 0 (20 to 27).
    cpu.leaf1 = {0x000906EA, 0, kEcxSse3 | kEcxSse41 | kEcxAvx | kEcxOsxsave, (kEdxMmx | kEdxSse | kEdxSse2)};
    cpu.leaf2 = {0x76036301, 0, 0, 0x00C30000};
    // 3 in bits 26 to 31 gives 4 cores per package.
    cpu.leaf4.eax = 3u << 26;
    DspProcessorInfo info{};
    ASSERT_EQ(dspGetProcessorInfo(&info), dspOk);
    EXPECT_EQ(info.stepping, 0xA);
    EXPECT_EQ(info.model, 0xE);
    EXPECT_EQ(info.family, 6);
    EXPECT_EQ(info.extendedModel, 9);
    EXPECT_EQ(info.extendedFamily, 0);
    EXPECT_EQ(info.leaf1Edx, (kEdxMmx | kEdxSse | kEdxSse2));
    EXPECT_EQ(info.leaf2Eax, 0x76036301u);
    EXPECT_EQ(info.leaf2Edx, 0x00C30000u);
    EXPECT_TRUE(info.sse3 && info.sse41 && info.avx && info.osxsave && info.mmx && info.sse && info.sse2);
    // Flags absent from leaf 1 come back false. Hyper-threading is off because the HTT bit is not
    // in EDX.
    EXPECT_FALSE(info.ssse3 || info.sse42 || info.movbe || info.hyperThreading || info.intel64);
    EXPECT_EQ(info.coresPerPackage, 4);
    EXPECT_EQ(dspGetProcessorInfo(nullptr), dspErrNullPointer);
    cpu.hasCpuid = false;
    EXPECT_EQ(dspGetProcessorInfo(&info), dspErrNoCpuid);
}

TEST(DspProcessorInfo, CacheSizeLookup)
{
    // The expected results show the table read as descriptor and value pairs: 0x49 gives 0x14,
    // 0x22 gives 0x11 and 0xEC gives 0xC3.
    const uint32_t table[] = {0xEC, 0xC3, 0x4D, 0x16, 0x49, 0x14, 0x22, 0x11, 0, 0};
    FakeCpuid cpu;
    ScopedCpuid scoped(cpu);
    // The low byte of leaf 2 EAX is the iteration count, 1 here. Descriptors 0x49 in EAX and 0x22
    // in EBX are both present.
    cpu.leaf2 = {0x00004901, 0x00000022, 0, 0};
    EXPECT_EQ(dspCacheSizeLookup(table), 0x14);  // the first table entry present wins
    cpu.leaf2 = {0x00002201, 0x80004D00, 0, 0};  // a register with bit 31 set holds no descriptors
    EXPECT_EQ(dspCacheSizeLookup(table), 0x11);
    cpu.leaf2 = {0x00004902, 0, 0, 0};  // more than one iteration
    EXPECT_EQ(dspCacheSizeLookup(table), -1);
    cpu.leaf2 = {0x00FFFF01, 0, 0, 0};  // descriptors that the table does not hold
    EXPECT_EQ(dspCacheSizeLookup(table), -1);
    cpu.leaf2 = {0x0000EC01, 0, 0, 0};
    EXPECT_EQ(dspCacheSizeLookup(table), 0xC3);
}

TEST(DspProcessorInfo, LargestCacheOnlyOnIntel)
{
    FakeCpuid cpu;
    ScopedCpuid scoped(cpu);
    struct Case {
        uint32_t descriptor;
        int64_t bytes;
    };
    for (const Case& c : {Case{0xEC, 24 << 20}, Case{0x4D, 16 << 20}, Case{0x49, 4 << 20}, Case{0xD6, 1 << 20},
                          Case{0x22, 512 << 10}, Case{0x01, 0}}) {
        // Each descriptor goes into byte 1 of EAX with an iteration count of 1. Descriptor 0x01
        // yields 0 bytes.
        cpu.leaf2 = {0x01 | (c.descriptor << 8), 0, 0, 0};
        EXPECT_EQ(dspLargestCacheBytes(), c.bytes) << std::hex << c.descriptor;
    }
    cpu.leaf2 = {0x00004D01, 0, 0, 0};
    // With the vendor set to AuthenticAMD, the same descriptor that gave 16 MiB above now yields
    // 0.
    cpu.vendor = "AuthenticAMD";
    EXPECT_EQ(dspLargestCacheBytes(), 0);
}

TEST(DspProcessorInfo, TimeStampCounterAdvances)
{
    const uint64_t first = dspReadTimeStampCounter();
    // The volatile sink keeps the square-root loop from being optimised away, so cycles pass
    // between the two reads.
    volatile double sink = 0;
    for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    EXPECT_GT(dspReadTimeStampCounter(), first);
}

TEST(DspFpEnv, MxcsrFunctions)
{
    const uint32_t original = dspMxcsrRead();
    // dspMxcsrChange replaces the bits under the mask and returns the previous register. 0x6000
    // sets both rounding bits, 13 and 14.
    EXPECT_EQ(dspMxcsrChange(dspMxcsrRoundingMask, 0x6000), original);
    EXPECT_EQ(dspMxcsrRead() & dspMxcsrRoundingMask, 0x6000u);
    // Rounding mode 1 lands as 0x2000, the mode shifted up to bit 13.
    dspMxcsrSetRounding(1);
    EXPECT_EQ(dspMxcsrRead() & dspMxcsrRoundingMask, 0x2000u);
    dspMxcsrWrite(original | 0x1);
    // dspMxcsrLoadDefault returns the value just written, with bit 0 set, and leaves
    // dspMxcsrDefault in the register.
    EXPECT_EQ(dspMxcsrLoadDefault(), original | 0x1);
    EXPECT_EQ(dspMxcsrRead(), dspMxcsrDefault);
    // Restoring the original keeps the changed rounding from reaching later code in the process.
    dspMxcsrWrite(original);
}

TEST(DspFpEnv, X87ControlAndStatusWords)
{
    const uint16_t original = dspX87ControlRead();
    // In the x87 control word, 0x0C00 is the rounding field and 0x0300 the precision field. After
    // both changes the combined 0x0F00 field reads 0x0400 | 0x0200 = 0x0600.
    EXPECT_EQ(dspX87ControlChange(0x0C00, 0x0400), original);
    EXPECT_EQ(dspX87ControlRead() & 0x0C00, 0x0400);
    dspX87ControlChangeIfDifferent(0x0300, 0x0200);
    EXPECT_EQ(dspX87ControlRead() & 0x0F00, 0x0600);
    dspX87ControlWrite(original);
    EXPECT_EQ(dspX87ControlRead(), original);

    // 0/0 in x87 arithmetic raises the invalid-operation flag (bit 0 of the status word).
    volatile long double zero = 0.0L;
    volatile long double nan = zero / zero;
    (void)nan;
    EXPECT_NE(dspX87StatusReadAndClear() & 0x1, 0);
    // Bits 0 to 5 are the exception flags, so after the read-and-clear all six read 0.
    EXPECT_EQ(dspX87StatusRead() & 0x3F, 0);
}

TEST(DspFpEnv, DoubleClassification)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(dspIsNaN64(std::numeric_limits<double>::quiet_NaN()));
    // A negated signalling NaN is still a NaN, since the sign does not matter.
    EXPECT_TRUE(dspIsNaN64(-std::numeric_limits<double>::signaling_NaN()));
    EXPECT_FALSE(dspIsNaN64(inf));
    EXPECT_FALSE(dspIsNaN64(-0.0));
    // The smallest subnormal and the most negative finite value both count as finite.
    EXPECT_TRUE(dspIsFinite64(std::numeric_limits<double>::denorm_min()));
    EXPECT_TRUE(dspIsFinite64(-std::numeric_limits<double>::max()));
    EXPECT_FALSE(dspIsFinite64(-inf));
    EXPECT_FALSE(dspIsFinite64(std::numeric_limits<double>::quiet_NaN()));
}

TEST(DspFpEnv, DenormalsAreZeroIsSupportedHere)
{
    // Every x86-64 processor has it.
    EXPECT_TRUE(dspCpuSupportsDaz());
}

}  // namespace
