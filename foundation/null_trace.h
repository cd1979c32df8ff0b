#pragma once
// A printf-style trace that outputs nothing: its arguments are evaluated and checked, nothing is formatted.

#include "foundation/printf_format.h"

inline void NullTrace(const char* format, ...) ZEL_PRINTF_FORMAT(1, 2);
inline void NullTrace(const char*, ...) {}
