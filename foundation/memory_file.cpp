/*
 * Keeps a named file's bytes in a string with a 32-bit position. Read copies from the position,
 * Write overwrites and extends the data, and Append adds at the end; Fits keeps each of them
 * within kMaxSize. Seek only accepts positions Tell can report. SaveToDisk copies the whole data
 * to the file of the stored name.
 */
#include "foundation/memory_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The furthest position Seek accepts and Tell reports: 2147483647.
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

}  // namespace

bool MemoryFile::Open(const char* name) {
    name_ = name ? name : "";
    position_ = 0;
    return true;
}

int32_t MemoryFile::Read(void* buffer, uint32_t count) {
    // A position at or past the end, as a Seek beyond the data leaves it, reads nothing.
    if (!buffer || count == 0 || position_ >= data_.size()) return 0;
    // The smallest of the request, the bytes left and kMaxPosition, so the count fits the signed
    // return: 10 bytes at position 7 with count 8 gives 3.
    const size_t taken = std::min<size_t>({count, data_.size() - position_, static_cast<size_t>(kMaxPosition)});
    memcpy(buffer, data_.data() + position_, taken);
    position_ += static_cast<uint32_t>(taken);
    return static_cast<int32_t>(taken);
}

int32_t MemoryFile::Write(const void* buffer, uint32_t count) {
    if (!buffer || count == 0) return 0;
    // Summed in 64 bits so a large position plus count cannot wrap before Fits checks it. At
    // position 100 on 10 bytes, count 4 gives end 104, and the resize zero-fills bytes 10 to 99.
    const uint64_t end = uint64_t{position_} + count;
    if (!Fits(end)) return 0;
    if (end > data_.size()) data_.resize(end, '\0');
    memcpy(data_.data() + position_, buffer, count);
    position_ = static_cast<uint32_t>(end);
    return static_cast<int32_t>(count);
}

int32_t MemoryFile::Append(const void* buffer, uint32_t count) {
    if (!buffer || count == 0) return 0;
    if (!Fits(uint64_t{data_.size()} + count)) return 0;
    data_.append(static_cast<const char*>(buffer), count);
    position_ = static_cast<uint32_t>(data_.size());
    return static_cast<int32_t>(count);
}

int32_t MemoryFile::Seek(int32_t offset, int32_t whence) {
    int64_t target;
    switch (whence) {
        case kFromStart: target = offset; break;
        case kFromCurrent: target = int64_t{position_} + offset; break;
        case kFromEnd: target = static_cast<int64_t>(data_.size()) + offset; break;
        default: return -1;
    }
    // A rejected target leaves the position unchanged.
    if (target < 0 || target > kMaxPosition) return -1;
    position_ = static_cast<uint32_t>(target);
    return 0;
}

int32_t MemoryFile::Tell() { return position_ > kMaxPosition ? -1 : static_cast<int32_t>(position_); }

void MemoryFile::SetData(const void* data, uint32_t count) {
    if (data && count != 0) {
        data_.assign(static_cast<const char*>(data), count);
    } else {
        data_.clear();
    }
    position_ = 0;
}

bool MemoryFile::SaveToDisk() {
    FILE* file = fopen(name_.c_str(), "wb+");
    if (!file) return false;
    // A short write or a failed close is a failure too, not a saved file.
    const bool written = data_.empty() || fwrite(data_.data(), data_.size(), 1, file) == 1;
    const bool closed = fclose(file) == 0;
    return written && closed;
}
