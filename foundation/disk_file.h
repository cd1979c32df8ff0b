#pragma once
// A file on disk through a C stream; Read, Write, Append and Printf count whole blocks (1 or 0).
//
// Open creates or truncates the file, readable and writable. A disk file that is not open answers 0 to
// Read, Write, Append and Printf and -1 to Seek and Tell.

#include "foundation/file_io.h"

#include <cstdio>
#include <string>

class DiskFile : public FileIO {
public:
    DiskFile() = default;
    // Closes an open stream.
    ~DiskFile() override;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // False when a stream is open already (it is kept) or the file cannot be opened.
    bool Open(const char* name) override;
    // False when no stream is open or the close failed; the stream is gone either way.
    bool Close() override;
    const char* GetName() override { return name_.c_str(); }
    int32_t Read(void* buffer, uint32_t count) override;
    // At the stream position.
    int32_t Write(const void* buffer, uint32_t count) override;
    // At the end of the file; Printf writes through it, so it too gives 1 when the whole text was written.
    int32_t Append(const void* buffer, uint32_t count) override;
    int32_t Seek(int32_t offset, int32_t whence) override;
    int32_t Tell() override;

private:
    std::string name_;
    FILE* stream_ = nullptr;
};
