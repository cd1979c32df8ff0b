#pragma once
// The formatting shared by the Printf of every file object.

#include "foundation/printf_format.h"

#include <cstdarg>
#include <string>

// Formats into `out`, with "\r" put before every "\n" of the format so that lines end CR LF. False (and `out`
// empty) when nothing was formatted or the text is longer than FileIO::kMaxPrintfChars.
bool FormatFileText(std::string& out, const char* format, va_list args) ZEL_PRINTF_FORMAT(2, 0);
