#pragma once
// The formatting shared by the Printf of every file object.

#include "foundation/printf_format.h"

#include <cstdarg>
#include <cstdint>
#include <string>

class FileIO;

// Formats into `out`, with "\r" put before every "\n" of the format so that lines end CR LF. False (and `out`
// empty) when nothing was formatted or the text is longer than FileIO::kMaxPrintfChars.
bool FormatFileText(std::string& out, const char* format, va_list args) ZEL_PRINTF_FORMAT(2, 0);

// Formats as above and hands the text to the file's Append; its result, or 0 when nothing was formatted.
int32_t AppendFormatted(FileIO& file, const char* format, va_list args) ZEL_PRINTF_FORMAT(2, 0);
