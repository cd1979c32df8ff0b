/*
 * Reads processor facts through the CPUID source that dspCpuid returns, so a test source changes
 * every answer here except the time-stamp counter. Each query executes CPUID again; nothing is
 * cached. The single-bit tests read leaf 1, and dspGetProcessorInfo gathers leaves 1 and 2 plus
 * the helper queries into one record. dspLargestCacheBytes looks up the leaf-2 descriptor bytes in
 * a size table and decodes the size code it finds.
 */
#include "dsp/processor_info.h"

#include <x86intrin.h>

#include "dsp/processor.h"

namespace {

// Leaf 1, or zeros without CPUID.
DspCpuidResult leaf1()
{
    const DspCpuidSource& cpu = dspCpuid();
    // Zeros make every single-bit test report 0 without CPUID.
    if (!cpu.HasCpuid()) return {};
    return cpu.Cpuid(1, 0);
}

int cpuidBit(uint32_t word, int n) { return static_cast<int>((word >> n) & 1u); }

// (descriptor, size code) of the L2 and L3 descriptors of CPUID leaf 2, largest first.
constexpr uint32_t kCacheDescriptors[] = {
    0xEC, 0xC3,  // 24 MiB
    0xEB, 0x93,  // 18 MiB
    0x4D, 0x16,  // 16 MiB
    0xEA, 0x34, 0x4C, 0x34,  // 12 MiB
    0xE4, 0x15, 0x47, 0x15, 0x4B, 0x15,  // 8 MiB
    0xDE, 0x33, 0x4A, 0x33, 0x4E, 0x33,  // 6 MiB
    0xE3, 0x14, 0xD8, 0x14, 0x29, 0x14, 0x46, 0x14, 0x49, 0x14,  // 4 MiB
    0xDD, 0x32, 0x48, 0x32,  // 3 MiB
    0xE2, 0x13, 0xD7, 0x13, 0xD2, 0x13, 0x25, 0x13, 0x45, 0x13, 0x7D, 0x13, 0x85, 0x13,  // 2 MiB
    0xDC, 0x31,  // 1.5 MiB
    0xD6, 0x12, 0xD1, 0x12, 0x23, 0x12, 0x44, 0x12, 0x78, 0x12, 0x7C, 0x12, 0x84, 0x12, 0x87, 0x12,  // 1 MiB
    0xD0, 0x11, 0x22, 0x11, 0x43, 0x11, 0x7B, 0x11, 0x7F, 0x11, 0x80, 0x11, 0x83, 0x11, 0x86, 0x11,  // 512 KiB
    0x42, 0x10, 0x7A, 0x10, 0x82, 0x10,  // 256 KiB
    0, 0,
};

bool holdsDescriptor(const DspCpuidResult& r, uint8_t descriptor)
{
    // AL is the iteration count, not a descriptor; a register with bit 31 set holds none.
    const uint32_t regs[4] = {r.eax & 0xFFFFFF00u, r.ebx, r.ecx, r.edx};
    for (uint32_t reg : regs) {
        if (reg & 0x80000000u) continue;
        for (int b = 0; b < 4; ++b) {
            const uint8_t d = static_cast<uint8_t>(reg >> (8 * b));
            if (d != 0 && d == descriptor) return true;
        }
    }
    return false;
}

}  // namespace

int dspCpuHasTsc() { return cpuidBit(leaf1().edx, 4); }
int dspCpuHasMmx() { return cpuidBit(leaf1().edx, 23); }
int dspCpuHasSse() { return cpuidBit(leaf1().edx, 25); }
int dspCpuHasSse2() { return cpuidBit(leaf1().edx, 26); }
int dspCpuHasSse3() { return cpuidBit(leaf1().ecx, 0); }
int dspCpuHasSsse3() { return cpuidBit(leaf1().ecx, 9); }
int dspCpuHasSse41() { return cpuidBit(leaf1().ecx, 19); }
int dspCpuHasSse42() { return cpuidBit(leaf1().ecx, 20); }
int dspCpuHasMovbe() { return cpuidBit(leaf1().ecx, 22); }

int dspCpuHasHyperThreading()
{
    const DspCpuidResult r = leaf1();
    // EBX bits 16..23 count logical processors per package: EBX 0x00100800 gives 16, so with the
    // HTT bit set the answer is 1, while a count of 1 gives 0.
    return cpuidBit(r.edx, 28) && ((r.ebx >> 16) & 0xFF) > 1 ? 1 : 0;
}

uint32_t dspCpuMaxBasicLeaf()
{
    const DspCpuidSource& cpu = dspCpuid();
    return cpu.HasCpuid() ? cpu.Cpuid(0, 0).eax : 0;
}

int dspCpuCoresPerPackage()
{
    if (dspCpuMaxBasicLeaf() < 4) return 1;
    // EAX 0x1C004121 holds 7 in bits 26..31, giving 8 cores.
    return static_cast<int>(dspCpuid().Cpuid(4, 0).eax >> 26) + 1;
}

int dspCpuHasIntel64()
{
    const DspCpuidSource& cpu = dspCpuid();
    // The extended leaf is read only when leaf 0x80000000 reports it exists.
    if (!cpu.HasCpuid() || cpu.Cpuid(0x80000000u, 0).eax < 0x80000001u) return 0;
    return cpuidBit(cpu.Cpuid(0x80000001u, 0).edx, 29);
}

DspStatus dspGetProcessorInfo(DspProcessorInfo* info)
{
    if (!info) return dspErrNullPointer;
    const DspCpuidSource& cpu = dspCpuid();
    if (!cpu.HasCpuid()) return dspErrNoCpuid;
    const DspCpuidResult r = cpu.Cpuid(1, 0);
    // Leaf 2 is read only when the basic maximum reaches 2; otherwise its fields stay 0.
    const DspCpuidResult r2 = dspCpuMaxBasicLeaf() >= 2 ? cpu.Cpuid(2, 0) : DspCpuidResult{};
    *info = DspProcessorInfo{};
    info->stepping = static_cast<int32_t>(r.eax & 0xF);
    // Model and family are the raw 4-bit fields; the extended fields are reported separately, not
    // combined with them.
    info->model = static_cast<int32_t>((r.eax >> 4) & 0xF);
    info->family = static_cast<int32_t>((r.eax >> 8) & 0xF);
    info->extendedModel = static_cast<int32_t>((r.eax >> 16) & 0xF);
    info->extendedFamily = static_cast<int32_t>((r.eax >> 20) & 0xFF);
    info->leaf1Edx = r.edx;
    info->leaf2Eax = r2.eax;
    info->leaf2Edx = r2.edx;
    info->sse3 = cpuidBit(r.ecx, 0);
    info->ssse3 = cpuidBit(r.ecx, 9);
    info->sse41 = cpuidBit(r.ecx, 19);
    info->sse42 = cpuidBit(r.ecx, 20);
    info->movbe = cpuidBit(r.ecx, 22);
    info->avx = cpuidBit(r.ecx, 28);
    info->osxsave = cpuidBit(r.ecx, 27);
    info->mmx = cpuidBit(r.edx, 23);
    info->sse = cpuidBit(r.edx, 25);
    info->sse2 = cpuidBit(r.edx, 26);
    // These three helpers query the source again rather than reuse r.
    info->hyperThreading = dspCpuHasHyperThreading();
    info->intel64 = dspCpuHasIntel64();
    info->coresPerPackage = dspCpuCoresPerPackage();
    return dspOk;
}

// Executes RDTSC directly, not through the CPUID source.
uint64_t dspReadTimeStampCounter() { return __rdtsc(); }

int32_t dspCacheSizeLookup(const uint32_t* table)
{
    if (dspCpuMaxBasicLeaf() < 2) return -1;
    const DspCpuidResult r = dspCpuid().Cpuid(2, 0);
    // An AL other than 1 gives -1 without reading the descriptors.
    if ((r.eax & 0xFF) != 1) return -1;
    // Pairs are tried in table order, so the first listed descriptor present wins, whatever later
    // matches exist.
    for (; table[0] != 0; table += 2) {
        if (holdsDescriptor(r, static_cast<uint8_t>(table[0]))) return static_cast<int32_t>(table[1]);
    }
    return -1;
}

int64_t dspLargestCacheBytes()
{
    // A vendor other than GenuineIntel returns 0 before leaf 2 is read.
    if (!dspIsGenuineIntel()) return 0;
    const int32_t code = dspCacheSizeLookup(kCacheDescriptors);
    if (code < 0) return 0;
    // Code 0x13 gives 1 << (3 + 18) = 2097152 bytes; code 0x34 gives 3 << 22 = 12582912.
    return int64_t{code >> 4} << ((code & 15) + 18);
}
