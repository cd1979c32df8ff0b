#pragma once
// One line describing the operating system and processors, for the system-information part of state dumps.

#include "platform/system_info.h"

#include <string>

// What the description asks of the machine. The platform layer answers by default; a test can answer as
// any machine.
class OsQueries {
public:
    virtual ~OsQueries() = default;
    // False when the version cannot be read.
    virtual bool GetVersion(platform::VersionRecord* record) = 0;
    virtual void GetProcessorDescription(platform::ProcessorDescription* description) = 0;
    virtual int GetSystemMetric(int index) = 0;
    // Null when the edition lookup does not exist.
    virtual platform::ProductInfoFunction FindProductInfo() = 0;
};

// The version, edition, service pack, build and processors, then the raw version fields. This machine's
// version record carries no Windows platform id, so its text names no Windows product.
std::string DescribeOperatingSystem();
std::string DescribeOperatingSystem(OsQueries& queries);
