/*
 * Wraps one stdio stream, opened with "wb+" so the file is created or emptied and can be both read
 * and written. Every call first checks that a stream is open and returns 0 or -1 without one.
 * Read, Write and Append move count bytes as a single item, so they return 1 only when every byte
 * moved and 0 otherwise, e.g. a Write of 100 bytes returns 1.
 */
#include "foundation/disk_file.h"

#include <limits>

DiskFile::~DiskFile() {
    if (stream_) fclose(stream_);
}

bool DiskFile::Open(const char* name) {
    // An already open file or a null name is refused; after a failed fopen the name is still kept.
    if (stream_ || !name) return false;
    name_ = name;
    stream_ = fopen(name, "wb+");
    return stream_ != nullptr;
}

bool DiskFile::Close() {
    if (!stream_) return false;
    const bool closed = fclose(stream_) == 0;
    stream_ = nullptr;
    return closed;
}

int32_t DiskFile::Read(void* buffer, uint32_t count) {
    if (!stream_ || !buffer) return 0;
    return static_cast<int32_t>(fread(buffer, count, 1, stream_));
}

int32_t DiskFile::Write(const void* buffer, uint32_t count) {
    if (!stream_ || !buffer) return 0;
    return static_cast<int32_t>(fwrite(buffer, count, 1, stream_));
}

int32_t DiskFile::Append(const void* buffer, uint32_t count) {
    if (!stream_ || !buffer) return 0;
    // Append seeks to the end first, so the position is left at the end of the file afterwards.
    if (fseek(stream_, 0, SEEK_END) != 0) return 0;
    return static_cast<int32_t>(fwrite(buffer, count, 1, stream_));
}

int32_t DiskFile::Seek(int32_t offset, int32_t whence) {
    if (!stream_) return -1;
    return fseek(stream_, offset, whence);
}

int32_t DiskFile::Tell() {
    if (!stream_) return -1;
    const long position = ftell(stream_);
    // Positions beyond the int32 range read as -1, the same as an ftell failure.
    return position < 0 || position > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(position);
}
