/*
 * Checks the two date texts made from a TimeValue: the UTC display form and the file-name form.
 * Fixed epoch cases are compared with literals. A list of second counts is then handed to a Python
 * datetime script, whose output lines are compared in the same order.
 */
#include "foundation/date_text.h"

#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(DateText, EpochPictures) {
    EXPECT_EQ(FormatDateTimeUtc({0, 0}), "1970/01/01 00:00:00 (UTC)");
    EXPECT_EQ(FormatDateTimeForFile({0, 0}), "1970-01-01_00.00.00");
    // Microseconds never round up to the next second.
    EXPECT_EQ(FormatDateTimeUtc({59, 999999}), "1970/01/01 00:00:59 (UTC)");
}

TEST(DateText, AgreesWithPythonDatetime) {
    // The list includes negative counts and both 32-bit extremes, so dates before 1970 and at the
    // edge of the signed range must format correctly.
    const std::vector<int32_t> seconds = {0,          1,         59,         86399,      86400,     951782400,
                                          951868799,  978307199, 1234567890, 1700000000, 2147483647, -1,
                                          -86400,     -2147483647 - 1,       68169600,   1583020799};
    std::ostringstream script;
    script << "import datetime\n"
              "e = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)\n"
              "for s in [";
    // A trailing comma after the last value is still a valid Python list.
    for (int32_t s : seconds) script << s << ",";
    script << "]:\n"
              "    d = e + datetime.timedelta(seconds=s)\n"
              "    print(d.strftime('%Y/%m/%d %H:%M:%S') + ' (UTC)|' + d.strftime('%Y-%m-%d_%H.%M.%S'))\n";
    // Python prints one line per value, with the display and file forms joined by '|'.
    const auto r = zeltest::RunPython(script.str());
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.output);
    for (int32_t s : seconds) {
        SCOPED_TRACE(s);
        std::string line;
        // Stops the test if Python printed fewer lines than there are values.
        ASSERT_TRUE(std::getline(lines, line));
        const size_t bar = line.find('|');
        ASSERT_NE(bar, std::string::npos);
        // The 123456 µs part must not change the display text.
        EXPECT_EQ(FormatDateTimeUtc({s, 123456}), line.substr(0, bar));
        EXPECT_EQ(FormatDateTimeForFile({s, 0}), line.substr(bar + 1));
    }
}

}  // namespace
