#pragma once
// The operating-system version record, processor description and system metrics that the system reads
// for its diagnostic texts.
//
// The records keep the shape the callers expect from a Windows host; here they are filled from uname and
// the processor itself. The platform id is kPlatformIdPosix, none of the Windows ids, so nothing that reads
// the record takes this machine for a Windows version.

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr uint32_t kVersionRecordSize = 156;

// Platform ids a version record can carry: the three of Windows, and this layer's own.
inline constexpr uint32_t kPlatformIdWin32s = 0;
inline constexpr uint32_t kPlatformIdWindows = 1;
inline constexpr uint32_t kPlatformIdNt = 2;
inline constexpr uint32_t kPlatformIdPosix = 4;

struct VersionRecord {
    uint32_t recordSize;  // the caller sets kVersionRecordSize before asking
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    char servicePackText[128];  // NUL-terminated
    uint16_t servicePackMajor;
    uint16_t servicePackMinor;
    uint16_t suiteMask;
    uint8_t productType;
    uint8_t reserved;
};
static_assert(sizeof(VersionRecord) == kVersionRecordSize, "the version record is 156 bytes");
static_assert(offsetof(VersionRecord, servicePackText) == 20);
static_assert(offsetof(VersionRecord, servicePackMajor) == 148);
static_assert(offsetof(VersionRecord, productType) == 154);

// Fills the record from uname: major, minor and build are the first three numbers of the kernel release
// ("6.1.76-..." gives 6, 1, 76), the service-pack text is the kernel's version text, the platform id is
// kPlatformIdPosix and every Windows-only field is 0. False (record untouched) for a null record, a size
// field other than kVersionRecordSize, or a failed uname.
bool GetVersionRecord(VersionRecord* record);

// Processor architectures of a ProcessorDescription.
inline constexpr uint16_t kArchitectureX86 = 0;
inline constexpr uint16_t kArchitectureItanium = 6;
inline constexpr uint16_t kArchitectureX64 = 9;
inline constexpr uint16_t kArchitectureUnknown = 0xFFFF;

struct ProcessorDescription {
    uint16_t architecture;
    uint32_t processorCount;
    uint16_t level;     // the processor family
    uint16_t revision;  // model in the high byte, stepping in the low byte
};

// The machine's architecture (from uname), online processor count, and family, model and stepping read
// with CPUID.
void GetProcessorDescription(ProcessorDescription* description);

// System metrics by index. This machine has none of them: every index reads 0.
inline constexpr int kMetricServerR2 = 89;
int GetSystemMetric(int index);

// The edition lookup of a version: fills the product type and returns non-zero on success. There is none
// here, so FindProductInfoFunction returns null.
using ProductInfoFunction = int (*)(uint32_t major, uint32_t minor, uint32_t servicePackMajor,
                                    uint32_t servicePackMinor, uint32_t* productType);
ProductInfoFunction FindProductInfoFunction();

}  // namespace platform
