/*
 * Both texts come from one formatter that reduces the TimeValue to whole UTC seconds and joins the
 * date picture, separator, time picture and tail.
 */
#include "foundation/date_text.h"

#include <time.h>

namespace {

std::string Format(const TimeValue& t, const char* datePicture, const char* join, const char* timePicture,
                   const char* tail) {
    // Whole seconds of the instant; microseconds outside 0..999999 move it as a file time would.
    const int64_t us = int64_t{t.tv_sec} * 1000000 + t.tv_usec;
    int64_t seconds = us / 1000000;
    // Rounds down: tv_sec 0 with tv_usec -1 is -1 us, which truncates to 0 seconds and is then
    // moved to -1.
    if (us % 1000000 < 0) --seconds;
    const time_t when = static_cast<time_t>(seconds);
    tm utc{};
    // An instant gmtime_r cannot convert gives an empty string, while a picture that overflows its
    // 20-byte buffer leaves only that part empty.
    if (gmtime_r(&when, &utc) == nullptr) return {};
    char date[20];
    char time[20];
    if (strftime(date, sizeof date, datePicture, &utc) == 0) date[0] = '\0';
    if (strftime(time, sizeof time, timePicture, &utc) == 0) time[0] = '\0';
    return std::string(date) + join + time + tail;
}

}  // namespace

std::string FormatDateTimeUtc(const TimeValue& t) { return Format(t, "%Y/%m/%d", " ", "%H:%M:%S", " (UTC)"); }

std::string FormatDateTimeForFile(const TimeValue& t) { return Format(t, "%Y-%m-%d", "_", "%H.%M.%S", ""); }
