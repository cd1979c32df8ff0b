/*
 * Builds a one-line description of the operating system from a version record and a processor
 * description, both obtained through an OsQueries; PlatformQueries forwards each query unchanged
 * to the platform. On the NT platform with a major version above 4, it writes the product name
 * known for versions 6.0, 5.2, 5.1 and 5.0, then the service pack, build and processor. Any other
 * platform or version gets a short unknown line instead. Both cases end with the record's raw
 * fields.
 */
#include "audio/devices/os_description.h"

#include <cstring>
#include <sstream>

namespace {

// The productType value that marks a workstation.
constexpr uint8_t kWorkstation = 1;

// Bits tested against the record's suiteMask.
constexpr uint16_t kSuiteEnterprise = 0x2;
constexpr uint16_t kSuiteDatacenter = 0x80;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteBlade = 0x400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;
constexpr uint16_t kSuiteHomeServer = 0x8000;

class PlatformQueries : public OsQueries {
public:
    bool GetVersion(platform::VersionRecord* record) override { return platform::GetVersionRecord(record); }
    void GetProcessorDescription(platform::ProcessorDescription* description) override {
        platform::GetProcessorDescription(description);
    }
    int GetSystemMetric(int index) override { return platform::GetSystemMetric(index); }
    platform::ProductInfoFunction FindProductInfo() override { return platform::FindProductInfoFunction(); }
};

// Maps a product type number to an edition name; 4 and 10 share one name, and unlisted numbers
// give nullptr so that the caller prints the number instead.
const char* EditionName(uint32_t type) {
    switch (type) {
        case 1: return "Ultimate Edition";
        case 2: return "Home Basic Edition";
        case 3: return "Home Premium Edition";
        case 4:
        case 10: return "Enterprise Edition";
        case 6: return "Business Edition";
        case 7: return "Standard Edition";
        case 8: return "Datacenter Edition";
        case 9: return "Small Business Server";
        case 11: return "Starter Edition";
        case 12: return "Datacenter Edition (core installation)";
        case 13: return "Standard Edition (core installation)";
        case 14: return "Enterprise Edition (core installation)";
        case 15: return "Enterprise Edition for Itanium-based Systems";
        case 17: return "Web Server Edition";
        case 18: return "Cluster Server Edition";
        case 25: return "Small Business Server Premium Edition";
        default: return nullptr;
    }
}

void WriteVistaEdition(std::ostringstream& out, OsQueries& queries) {
    const platform::ProductInfoFunction productInfo = queries.FindProductInfo();
    uint32_t type = 0;
    // A missing product-info function, or a zero return from it, is reported as an unknown
    // edition.
    if (!productInfo || productInfo(6, 0, 0, 0, &type) == 0) {
        out << "Unknown Edition";
    } else if (const char* name = EditionName(type)) {
        out << name;
    } else {
        // Unknown types print in hexadecimal, 26 as "Edition: 1a", and the stream is switched back
        // to decimal so the numbers written after it stay decimal.
        out << "Edition: " << std::hex << type << std::dec;
    }
}

// On Itanium, a suite with neither the datacenter nor the enterprise bit writes no edition; on x64
// the fallback is Standard.
void WriteServer2003Edition(std::ostringstream& out, uint16_t architecture, uint16_t suite) {
    if (architecture == platform::kArchitectureItanium) {
        if (suite & kSuiteDatacenter) {
            out << "Datacenter Edition for Itanium-based Systems";
        } else if (suite & kSuiteEnterprise) {
            out << "Enterprise Edition for Itanium-based Systems";
        }
    } else if (architecture == platform::kArchitectureX64) {
        if (suite & kSuiteDatacenter) {
            out << "Datacenter x64 Edition";
        } else if (suite & kSuiteEnterprise) {
            out << "Enterprise x64 Edition";
        } else {
            out << "Standard x64 Edition";
        }
    } else if (suite & kSuiteComputeServer) {
        out << "Compute Cluster Edition";
    } else if (suite & kSuiteDatacenter) {
        out << "Datacenter Edition";
    } else if (suite & kSuiteEnterprise) {
        out << "Enterprise Edition";
    } else if (suite & kSuiteBlade) {
        out << "Web Edition";
    } else {
        out << "Standard Edition";
    }
}

// The product text of the versions the system knows; nothing for any other version.
void WriteProduct(std::ostringstream& out, const platform::VersionRecord& version,
                  const platform::ProcessorDescription& processor, OsQueries& queries) {
    const bool workstation = version.productType == kWorkstation;
    const uint16_t suite = version.suiteMask;
    const uint16_t architecture = processor.architecture;
    // Only 6.0 is named; other versions with major 6 get no product text from this function.
    if (version.majorVersion == 6 && version.minorVersion == 0) {
        out << (workstation ? "Windows Vista " : "Windows Server 2008 ");
        WriteVistaEdition(out, queries);
        if (architecture == platform::kArchitectureX64) {
            out << ", 64-bit";
        } else if (architecture == platform::kArchitectureX86) {
            out << ", 32-bit";
        } else {
            out << ", unknown arch";
        }
    } else if (version.majorVersion == 5 && version.minorVersion == 2) {
        // The R2 metric is checked first and takes precedence over the suite tests below.
        if (queries.GetSystemMetric(platform::kMetricServerR2) != 0) {
            out << "Windows Server 2003 R2, ";
        } else if (suite == kSuiteStorageServer) {
            out << "Windows Storage Server 2003";
        } else if (suite == kSuiteHomeServer) {
            out << "Windows Home Server";
        } else if (workstation && architecture == platform::kArchitectureX64) {
            out << "Windows XP Professional x64 Edition";
        } else {
            out << "Windows Server 2003, ";
        }
        // An edition follows only for non-workstations, after a text ending in ", "; XP
        // Professional x64 gets none.
        if (!workstation) WriteServer2003Edition(out, architecture, suite);
    } else if (version.majorVersion == 5 && version.minorVersion == 1) {
        // Only the personal-suite bit separates Home from Professional.
        out << "Windows XP " << ((suite & kSuitePersonal) ? "Home Edition" : "Professional");
    } else if (version.majorVersion == 5 && version.minorVersion == 0) {
        out << "Windows 2000 ";
        if (workstation) {
            out << "Professional";
        } else if (suite & kSuiteDatacenter) {
            out << "Datacenter Server";
        } else if (suite & kSuiteEnterprise) {
            out << "Advanced Server";
        } else {
            out << "Server";
        }
    }
}

const char* ArchitectureName(uint16_t architecture) {
    switch (architecture) {
        case platform::kArchitectureX64: return "x64";
        case platform::kArchitectureX86: return "x86";
        case platform::kArchitectureItanium: return "64-bit IPF";
        default: return "unknown arch";
    }
}

}  // namespace

std::string DescribeOperatingSystem(OsQueries& queries) {
    platform::VersionRecord version{};
    version.recordSize = platform::kVersionRecordSize;
    // Returns before asking for the processor, and without the raw fields.
    if (!queries.GetVersion(&version)) return "Unknown - system call GetVersionEx failed";
    platform::ProcessorDescription processor{};
    queries.GetProcessorDescription(&processor);

    std::ostringstream out;
    // NT versions above 4 that WriteProduct does not know still get "Microsoft " followed by an
    // empty product.
    if (version.platformId == platform::kPlatformIdNt && version.majorVersion > 4) {
        out << "Microsoft ";
        WriteProduct(out, version, processor, queries);
        // The service pack text may fill its array with no terminating zero, so its length is
        // bounded by the array's size; an empty text adds nothing.
        const std::string servicePack(version.servicePackText,
                                      strnlen(version.servicePackText, sizeof version.servicePackText));
        if (!servicePack.empty()) out << " " << servicePack;
        out << " (build " << version.buildNumber << ")"
            << ", processor(s): " << processor.processorCount << " x (" << ArchitectureName(processor.architecture)
            << ", level " << processor.level << ", rev " << processor.revision << ")";
    } else {
        out << "Unknown verison of Windows:" << version.majorVersion << "." << version.minorVersion
            << ", platform id " << version.platformId;
    }
    // The raw fields are appended in both branches; productType and reserved are printed as
    // unsigned numbers.
    out << " (OSVI.dwBuildNumber " << version.buildNumber << ", OSVI.dwMajorVersion " << version.majorVersion
        << ", OSVI.dwMinorVersion " << version.minorVersion << ", OSVI.dwOSVersionInfoSize " << version.recordSize
        << ", OSVI.dwPlatformId " << version.platformId << ", OSVI.wProductType " << unsigned{version.productType}
        << ", OSVI.wReserved " << unsigned{version.reserved} << ", OSVI.wServicePackMajor "
        << version.servicePackMajor << ", OSVI.wServicePackMinor " << version.servicePackMinor
        << ", OSVI.wSuiteMask " << version.suiteMask << ")";
    return out.str();
}

// Uses the live platform queries.
std::string DescribeOperatingSystem() {
    PlatformQueries queries;
    return DescribeOperatingSystem(queries);
}
