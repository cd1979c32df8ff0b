/*
 * Builds the CR LF text into a bounded stack buffer, and AppendFormatted hands that text to the
 * file's Append in one call.
 */
#include "foundation/file_text.h"

#include "foundation/file_io.h"

#include <cstdio>

bool FormatFileText(std::string& out, const char* format, va_list args) {
    out.clear();
    if (!format) return false;
    std::string working(format);
    // Each '\r' goes in front of its '\n', which then sits at at+1, so the search resumes at at+2:
    // "a\nb\n" becomes "a\r\nb\r\n".
    for (size_t at = working.find('\n'); at != std::string::npos; at = working.find('\n', at + 2)) {
        working.insert(at, 1, '\r');
    }
    char buffer[FileIO::kMaxPrintfChars + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // vsnprintf returns the full length even when it had to stop short, so a 9000-character text
    // returns 9000 and is rejected just below.
    const int length = vsnprintf(buffer, sizeof buffer, working.c_str(), args);
#pragma GCC diagnostic pop
    // A text that did not fit is not cut short: it is not written at all.
    if (length <= 0 || static_cast<size_t>(length) > FileIO::kMaxPrintfChars) return false;
    out.assign(buffer, static_cast<size_t>(length));
    return true;
}

int32_t AppendFormatted(FileIO& file, const char* format, va_list args) {
    std::string text;
    if (!FormatFileText(text, format, args)) return 0;
    return file.Append(text.data(), static_cast<uint32_t>(text.size()));
}
