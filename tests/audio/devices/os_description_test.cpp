/*
 * Checks the text DescribeOperatingSystem builds from OsQueries answers. The text starts with a
 * product phrase, chosen from the version numbers, product type, suite mask, processor
 * architecture, an optional edition lookup and a server-R2 metric. It then gives the build, a
 * processor summary and a dump of each raw version-record field. FakeMachine answers every query
 * from public fields, so each case sets only what it varies. The last test calls the no-argument
 * overload on the host and expects the unknown-version phrase with the POSIX platform id.
 */
#include "audio/devices/os_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Answers as the machine described by its fields.
class FakeMachine : public OsQueries {
public:
    bool versionFails = false;
    platform::VersionRecord version{};
    platform::ProcessorDescription processor{platform::kArchitectureX86, 1, 6, 0};
    // Returned only for kMetricServerR2; every other metric index reads 0.
    int serverR2 = 0;
    bool hasProductInfo = true;
    uint32_t productType = 0;  // 0: the lookup fails

    // Defaults to build 2600 on the NT platform id; the record's other fields start zeroed.
    FakeMachine(uint32_t major, uint32_t minor, uint32_t build = 2600, uint32_t platformId = platform::kPlatformIdNt) {
        version.majorVersion = major;
        version.minorVersion = minor;
        version.buildNumber = build;
        version.platformId = platformId;
    }

    // Fails the test unless the caller set recordSize to 156 before the call. On success the
    // record is replaced whole and its size restored, so the dump always shows 156.
    bool GetVersion(platform::VersionRecord* record) override {
        EXPECT_EQ(record->recordSize, 156u);
        if (versionFails) return false;
        *record = version;
        record->recordSize = 156;
        return true;
    }
    void GetProcessorDescription(platform::ProcessorDescription* description) override { *description = processor; }
    int GetSystemMetric(int index) override { return index == platform::kMetricServerR2 ? serverR2 : 0; }
    // Stores this in the static current_ so the plain function pointer can reach the fake's
    // fields. Only the most recently queried FakeMachine can answer a lookup.
    platform::ProductInfoFunction FindProductInfo() override {
        current_ = this;
        return hasProductInfo ? &ProductInfo : nullptr;
    }

private:
    // Any lookup for a version other than 6.0 with service pack 0.0 fails the test. The lookup
    // reports success only for a nonzero productType, so 0 simulates a failed lookup.
    static int ProductInfo(uint32_t major, uint32_t minor, uint32_t spMajor, uint32_t spMinor, uint32_t* type) {
        EXPECT_EQ(major, 6u);
        EXPECT_EQ(minor, 0u);
        EXPECT_EQ(spMajor, 0u);
        EXPECT_EQ(spMinor, 0u);
        *type = current_->productType;
        return current_->productType != 0;
    }
    static inline FakeMachine* current_ = nullptr;
};

// Keeps the readable part before the raw-record dump. substr with npos returns the whole text when
// no dump is present.
std::string Prefix(const std::string& text) { return text.substr(0, text.find(" (OSVI.")); }

// A workstation record (product type 1) at 6.0 with edition 3 on x64 and two processors. The suite
// mask 0x300 appears in the dump as decimal 768.
TEST(OsDescription, VistaWithEditionServicePackAndProcessors) {
    FakeMachine machine(6, 0, 6002);
    machine.productType = 3;
    machine.version.productType = 1;
    strcpy(machine.version.servicePackText, "Service Pack 2");
    machine.version.servicePackMajor = 2;
    machine.version.suiteMask = 0x300;
    machine.processor = {platform::kArchitectureX64, 2, 6, 5898};
    EXPECT_EQ(DescribeOperatingSystem(machine),
              "Microsoft Windows Vista Home Premium Edition, 64-bit Service Pack 2 (build 6002), processor(s): 2 x "
              "(x64, level 6, rev 5898) (OSVI.dwBuildNumber 6002, OSVI.dwMajorVersion 6, OSVI.dwMinorVersion 0, "
              "OSVI.dwOSVersionInfoSize 156, OSVI.dwPlatformId 2, OSVI.wProductType 1, OSVI.wReserved 0, "
              "OSVI.wServicePackMajor 2, OSVI.wServicePackMinor 0, OSVI.wSuiteMask 768)");
}

// Each expected string is only the start of the text. Edition 0x1A has no name, so it prints in
// hex as "1a". Architecture 6 prints as 64-bit IPF yet gives "unknown arch" after the edition. A
// missing lookup and a failing lookup both give Unknown Edition.
TEST(OsDescription, ProductTexts) {
    struct Case {
        const char* name;
        uint32_t major, minor;
        uint8_t productType;
        uint16_t suite, architecture;
        uint32_t edition;  // 0: lookup fails
        bool lookupExists;
        int serverR2;
        const char* expected;
    } cases[] = {
        {"7", 6, 1, 1, 0, 0, 1, true, 0, "Microsoft  (build 2600), processor(s): 1 x (x86, level 6, rev 0)"},
        {"2008 unknown edition", 6, 0, 3, 0, 0, 0x1A, true, 0,
         "Microsoft Windows Server 2008 Edition: 1a, 32-bit (build 2600), processor(s): 1 x (x86, level 6, rev 0)"},
        {"no lookup", 6, 0, 1, 0, 6, 3, false, 0,
         "Microsoft Windows Vista Unknown Edition, unknown arch (build 2600), processor(s): 1 x (64-bit IPF, level 6, "
         "rev 0)"},
        {"lookup fails", 6, 0, 1, 0, 0, 0, true, 0, "Microsoft Windows Vista Unknown Edition, 32-bit"},
        {"core", 6, 0, 3, 0, 9, 12, true, 0, "Microsoft Windows Server 2008 Datacenter Edition (core installation), 64-bit"},
        {"storage server", 5, 2, 3, 0x2000, 0, 0, true, 0, "Microsoft Windows Storage Server 2003Standard Edition"},
        {"home server", 5, 2, 3, 0x8000, 9, 0, true, 0, "Microsoft Windows Home ServerStandard x64 Edition"},
        {"R2", 5, 2, 3, 0x80, 0, 0, true, 1, "Microsoft Windows Server 2003 R2, Datacenter Edition"},
        {"XP x64", 5, 2, 1, 0, 9, 0, true, 0, "Microsoft Windows XP Professional x64 Edition (build"},
        {"2003 workstation x86", 5, 2, 1, 0, 0, 0, true, 0, "Microsoft Windows Server 2003,  (build"},
        {"2003 Itanium enterprise", 5, 2, 3, 0x2, 6, 0, true, 0,
         "Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems"},
        {"2003 Itanium plain", 5, 2, 3, 0, 6, 0, true, 0, "Microsoft Windows Server 2003,  (build"},
        {"2003 compute cluster", 5, 2, 3, 0x4080, 0, 0, true, 0, "Microsoft Windows Server 2003, Compute Cluster Edition"},
        {"2003 web", 5, 2, 3, 0x400, 0, 0, true, 0, "Microsoft Windows Server 2003, Web Edition"},
        {"XP home", 5, 1, 1, 0x200, 0, 0, true, 0, "Microsoft Windows XP Home Edition (build"},
        {"XP professional", 5, 1, 1, 0, 0, 0, true, 0, "Microsoft Windows XP Professional (build"},
        {"2000 advanced", 5, 0, 3, 0x2, 0, 0, true, 0, "Microsoft Windows 2000 Advanced Server (build"},
        {"2000 professional", 5, 0, 1, 0x80, 0, 0, true, 0, "Microsoft Windows 2000 Professional (build"},
        {"NT 4", 4, 0, 1, 0, 0, 0, true, 0, "Unknown verison of Windows:4.0, platform id 2"},
    };
    // Each case starts from a fresh machine, so no field carries over from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine(c.major, c.minor);
        machine.version.productType = c.productType;
        machine.version.suiteMask = c.suite;
        machine.processor.architecture = c.architecture;
        machine.productType = c.edition;
        machine.hasProductInfo = c.lookupExists;
        machine.serverR2 = c.serverR2;
        const std::string text = DescribeOperatingSystem(machine);
        // rfind starting at position 0 can only match at the start, so this checks a prefix and
        // prints the full text on failure.
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
    }
}

// Version 4.10 on platform id 1 falls through to the unknown-version phrase and still dumps every
// field, including reserved 7. A failed GetVersion gives a fixed message with no dump.
TEST(OsDescription, OtherPlatformsAndFailures) {
    FakeMachine nine(4, 10, 1998, platform::kPlatformIdWindows);
    nine.version.reserved = 7;
    EXPECT_EQ(DescribeOperatingSystem(nine),
              "Unknown verison of Windows:4.10, platform id 1 (OSVI.dwBuildNumber 1998, OSVI.dwMajorVersion 4, "
              "OSVI.dwMinorVersion 10, OSVI.dwOSVersionInfoSize 156, OSVI.dwPlatformId 1, OSVI.wProductType 0, "
              "OSVI.wReserved 7, OSVI.wServicePackMajor 0, OSVI.wServicePackMinor 0, OSVI.wSuiteMask 0)");

    FakeMachine broken(6, 0);
    broken.versionFails = true;
    EXPECT_EQ(DescribeOperatingSystem(broken), "Unknown - system call GetVersionEx failed");
}

// Reads the host's version record directly, with its size set first. It expects that record's
// major, minor and build numbers, the POSIX platform id and no Microsoft product name.
TEST(OsDescription, ThisMachineNamesNoWindowsProduct) {
    platform::VersionRecord version{};
    version.recordSize = platform::kVersionRecordSize;
    ASSERT_TRUE(platform::GetVersionRecord(&version));
    const std::string text = DescribeOperatingSystem();
    EXPECT_EQ(Prefix(text), "Unknown verison of Windows:" + std::to_string(version.majorVersion) + "." +
                                std::to_string(version.minorVersion) + ", platform id " +
                                std::to_string(platform::kPlatformIdPosix));
    EXPECT_EQ(text.find("Microsoft"), std::string::npos);
    EXPECT_NE(text.find("OSVI.dwBuildNumber " + std::to_string(version.buildNumber) + ","), std::string::npos);
}

}  // namespace
