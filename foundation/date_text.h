#pragma once
// Date and time texts of a TimeValue since 1970, in UTC.

#include "foundation/time_value.h"

#include <string>

// "yyyy/MM/dd HH:mm:ss (UTC)", e.g. "1970/01/01 00:00:00 (UTC)".
std::string FormatDateTimeUtc(const TimeValue& t);
// "yyyy-MM-dd_HH.mm.ss", for file names, e.g. "1970-01-01_00.00.00".
std::string FormatDateTimeForFile(const TimeValue& t);
