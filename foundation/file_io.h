#pragma once
// The file interface: a named byte buffer in memory (MemoryFile) or a C stream on disk (DiskFile).
//
// The two count differently: a memory file's Read, Write, Append and Printf return byte counts, a disk file's
// return whole blocks (1 for a complete transfer). Callers of Write and Printf only test the result for zero.
// Printf writes a carriage return before each line feed of its format (text from arguments is left as it
// is), and writes nothing when the formatted text is longer than kMaxPrintfChars.

#include "foundation/printf_format.h"

#include <cstddef>
#include <cstdint>

class FileIO {
public:
    static constexpr size_t kMaxPrintfChars = 8191;

    enum Whence : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    virtual ~FileIO() = default;

    virtual bool Open(const char* name) = 0;
    virtual bool Close() = 0;
    virtual const char* GetName() = 0;
    virtual int32_t Read(void* buffer, uint32_t count) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count) = 0;
    virtual int32_t Append(const void* buffer, uint32_t count) = 0;
    // Formats the text and hands it to Append; Append's result, or 0 when nothing was formatted.
    virtual int32_t Printf(const char* format, ...) ZEL_PRINTF_FORMAT(2, 3);
    // 0 on success.
    virtual int32_t Seek(int32_t offset, int32_t whence) = 0;
    virtual int32_t Tell() = 0;

protected:
    FileIO() = default;
    FileIO(const FileIO&) = default;
    FileIO& operator=(const FileIO&) = default;
};
