#pragma once
// Processor queries of the library that nothing in the system calls, and the cache-size lookup that the
// memory kernels use to decide when to stream. All read the CPUID source of dsp/processor.h.

#include <cstdint>

#include "dsp/status.h"

// Single-feature tests from CPUID leaf 1: 1 when present, 0 when absent or without CPUID.
int dspCpuHasTsc();
int dspCpuHasMmx();
int dspCpuHasSse();
int dspCpuHasSse2();
int dspCpuHasSse3();
int dspCpuHasSsse3();
int dspCpuHasSse41();
int dspCpuHasSse42();
int dspCpuHasMovbe();
// The HTT flag and more than one logical processor per package.
int dspCpuHasHyperThreading();

// The highest basic CPUID leaf (0 without CPUID).
uint32_t dspCpuMaxBasicLeaf();
// Cores per package from leaf 4 (EAX bits 26..31 plus 1); 1 when leaf 4 does not exist.
int dspCpuCoresPerPackage();
// The Intel 64 flag (extended leaf 0x80000001, EDX bit 29).
int dspCpuHasIntel64();

struct DspProcessorInfo {
    int32_t family;
    int32_t model;
    int32_t stepping;
    int32_t extendedModel;
    int32_t extendedFamily;
    uint32_t leaf1Edx;
    uint32_t leaf2Eax;
    uint32_t leaf2Edx;
    bool sse3;
    bool ssse3;
    bool sse41;
    bool sse42;
    bool movbe;
    bool avx;
    bool osxsave;
    bool mmx;
    bool sse;
    bool sse2;
    bool hyperThreading;
    bool intel64;
    int32_t coresPerPackage;
};

// Fills `info`; dspErrNullPointer for a null record, dspErrNoCpuid without CPUID.
DspStatus dspGetProcessorInfo(DspProcessorInfo* info);

uint64_t dspReadTimeStampCounter();

// The size word of the first (descriptor word, size word) pair of a zero-terminated table whose
// descriptor byte occurs among the CPUID leaf-2 descriptors; -1 when none does, when leaf 2 reports
// more than one iteration, or without CPUID.
int32_t dspCacheSizeLookup(const uint32_t* table);

// The largest cache in bytes from the library's own descriptor table, read on Intel processors only;
// 0 when unknown. A size code c stands for (c >> 4) * 2^((c & 15) + 18) bytes.
int64_t dspLargestCacheBytes();
