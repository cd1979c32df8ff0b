/*
 * Checks that the system info layer fills its records from POSIX sources: the version record from
 * uname's kernel release and version strings, and the processor description from sysconf.
 * GetVersionRecord writes only when the caller has set recordSize to kVersionRecordSize; a wrong
 * size or a null pointer returns false and leaves the record untouched.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(SystemInfo, VersionRecordComesFromTheKernelRelease) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0, minor = 0, patch = 0;
    // At least major and minor must parse; patch stays 0 when the release string has only two
    // parts.
    ASSERT_GE(sscanf(names.release, "%u.%u.%u", &major, &minor, &patch), 2);

    platform::VersionRecord record{};
    record.recordSize = platform::kVersionRecordSize;
    ASSERT_TRUE(platform::GetVersionRecord(&record));
    EXPECT_EQ(record.recordSize, 156u);
    EXPECT_EQ(record.majorVersion, major);
    EXPECT_EQ(record.minorVersion, minor);
    EXPECT_EQ(record.buildNumber, patch);
    // Never a Windows platform, so no Windows product can be read into the record.
    EXPECT_EQ(record.platformId, platform::kPlatformIdPosix);
    // The kernel version string is compared up to the field's size minus one, so a string cut to
    // fit the field still matches.
    EXPECT_EQ(strncmp(record.servicePackText, names.version, sizeof record.servicePackText - 1), 0);
    EXPECT_EQ(record.servicePackMajor, 0);
    EXPECT_EQ(record.suiteMask, 0);
    EXPECT_EQ(record.productType, 0);
}

TEST(SystemInfo, VersionRecordNeedsItsSizeField) {
    platform::VersionRecord record{};
    record.recordSize = 148;
    record.majorVersion = 77;
    EXPECT_FALSE(platform::GetVersionRecord(&record));
    // The refused call left the caller's field unchanged.
    EXPECT_EQ(record.majorVersion, 77u);
    EXPECT_FALSE(platform::GetVersionRecord(nullptr));
}

TEST(SystemInfo, ProcessorDescriptionAndMetrics) {
    platform::ProcessorDescription description{};
    platform::GetProcessorDescription(&description);
    EXPECT_EQ(description.processorCount, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
#if defined(__x86_64__)
    EXPECT_EQ(description.architecture, platform::kArchitectureX64);
    EXPECT_GE(description.level, 6);  // every x86-64 processor is family 6 or above
#endif
    EXPECT_EQ(platform::GetSystemMetric(platform::kMetricServerR2), 0);
    // No product info function is found on this platform, so the lookup returns null.
    EXPECT_EQ(platform::FindProductInfoFunction(), nullptr);
}

}  // namespace
