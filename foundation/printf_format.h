#pragma once
// Marks printf-style functions so the compiler checks their formats and arguments. Formats are literals at
// every call site; outside text only ever goes in as a "%s" argument (escaped by LogText).
#define ZEL_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
