#include "foundation/file_io.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Formats into `out`, with "\r" put before every "\n" of the format so that lines end CR LF. False (and `out`
// empty) when nothing was formatted or the text is longer than FileIO::kMaxPrintfChars.
bool FormatFileText(std::string& out, const char* format, va_list args) ZEL_PRINTF_FORMAT(2, 0);

bool FormatFileText(std::string& out, const char* format, va_list args) {
    out.clear();
    if (!format) return false;
    std::string working(format);
    for (size_t at = working.find('\n'); at != std::string::npos; at = working.find('\n', at + 2)) {
        working.insert(at, 1, '\r');
    }
    char buffer[FileIO::kMaxPrintfChars + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = vsnprintf(buffer, sizeof buffer, working.c_str(), args);
#pragma GCC diagnostic pop
    // A text that did not fit is not cut short: it is not written at all.
    if (length <= 0 || static_cast<size_t>(length) > FileIO::kMaxPrintfChars) return false;
    out.assign(buffer, static_cast<size_t>(length));
    return true;
}

}  // namespace

int32_t FileIO::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    const bool formatted = FormatFileText(text, format, args);
    va_end(args);
    if (!formatted) return 0;
    return Append(text.data(), static_cast<uint32_t>(text.size()));
}
