/*
 * Fills Windows-shaped version and processor records from uname, sysconf and CPUID. Each function
 * builds its answer in a zeroed local and copies it out only at the end, so a version record is
 * untouched on failure. The metric and edition lookups report nothing here.
 */
#include "platform/system_info.h"

#include <cpuid.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Reads a decimal number at *text and moves past it and one following '.'; 0 when there is none.
uint32_t TakeNumber(const char** text) {
    const char* p = *text;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Clamps at UINT32_MAX instead of wrapping on a long run of digits.
        if (value > UINT32_MAX) value = UINT32_MAX;
        ++p;
    }
    if (*p == '.') ++p;
    *text = p;
    return static_cast<uint32_t>(value);
}

}  // namespace

bool GetVersionRecord(VersionRecord* record) {
    if (!record || record->recordSize != kVersionRecordSize) return false;
    utsname names{};
    if (uname(&names) != 0) return false;

    VersionRecord filled{};
    filled.recordSize = kVersionRecordSize;
    const char* release = names.release;
    // The release "6.1.76-generic" gives 6, 1 and 76; parsing of the third number stops at the
    // '-'.
    filled.majorVersion = TakeNumber(&release);
    filled.minorVersion = TakeNumber(&release);
    filled.buildNumber = TakeNumber(&release);
    filled.platformId = kPlatformIdPosix;
    // Copying at most the size minus one into the zeroed record leaves its last byte a terminating
    // zero.
    strncpy(filled.servicePackText, names.version, sizeof filled.servicePackText - 1);
    *record = filled;
    return true;
}

void GetProcessorDescription(ProcessorDescription* description) {
    if (!description) return;
    ProcessorDescription filled{};

    utsname names{};
    filled.architecture = kArchitectureUnknown;
    if (uname(&names) == 0) {
        const char* machine = names.machine;
        if (strcmp(machine, "x86_64") == 0) {
            filled.architecture = kArchitectureX64;
        } else if (machine[0] == 'i' && strcmp(machine + 2, "86") == 0) {
            filled.architecture = kArchitectureX86;
        } else if (strcmp(machine, "ia64") == 0) {
            filled.architecture = kArchitectureItanium;
        }
    }

    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed or zero count is reported as one processor.
    filled.processorCount = online > 0 ? static_cast<uint32_t>(online) : 1;

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 1: for eax 0x000906EA, family 6 takes the extended model 9, so the model is 0x9E,
    // level 6 and revision 0x9E0A.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        uint32_t family = (eax >> 8) & 0xF;
        uint32_t model = (eax >> 4) & 0xF;
        const uint32_t stepping = eax & 0xF;
        // The extended family is added only when the base family is 0xF.
        if (family == 0xF) family += (eax >> 20) & 0xFF;
        if (family == 6 || family >= 0xF) model |= ((eax >> 16) & 0xF) << 4;
        filled.level = static_cast<uint16_t>(family);
        filled.revision = static_cast<uint16_t>((model << 8) | stepping);
    }
    *description = filled;
}

int GetSystemMetric(int /*index*/) { return 0; }

ProductInfoFunction FindProductInfoFunction() { return nullptr; }

}  // namespace platform
