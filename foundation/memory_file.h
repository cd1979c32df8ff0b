#pragma once
// A named byte buffer in memory with a read/write position; counts are in bytes.
//
// The position may lie beyond the end: a later Write fills the gap with zero bytes, a later Read returns 0.
// A memory file never grows beyond kMaxSize through Write, Append or Printf (they return 0 instead), and a
// Seek to a place before the start or beyond what Tell can report fails, so no stray Seek can make a Write
// allocate without bound or land outside the data.

#include "foundation/file_io.h"

#include <string>

class MemoryFile : public FileIO {
public:
    static constexpr uint32_t kMaxSize = 256u << 20;

    MemoryFile() = default;
    MemoryFile(const MemoryFile&) = default;
    MemoryFile& operator=(const MemoryFile&) = default;  // name, data and position

    // Names the file and rewinds; the data stays.
    bool Open(const char* name) override;
    bool Close() override { return true; }
    const char* GetName() override { return name_.c_str(); }
    int32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* buffer, uint32_t count) override;
    // Adds at the end and moves the position there. Printf appends through it: the byte count, 0 when
    // nothing was appended.
    int32_t Append(const void* buffer, uint32_t count) override;
    int32_t Seek(int32_t offset, int32_t whence) override;
    // The position; -1 only when data set from outside put it beyond a signed 32-bit count.
    int32_t Tell() override;

    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(data_.data()); }
    uint32_t GetSize() const { return static_cast<uint32_t>(data_.size()); }
    // The data becomes a copy of the bytes (empty for a null pointer or count 0); position 0.
    void SetData(const void* data, uint32_t count);
    void SetName(const char* name) { name_ = name ? name : ""; }
    // Adds the text at the end without moving the position.
    void AppendString(const std::string& text) { data_ += text; }
    // Writes the whole data to the file of the memory file's name (created or truncated); false when the
    // file cannot be opened or written.
    bool SaveToDisk();

private:
    bool Fits(uint64_t end) const { return end <= kMaxSize; }

    std::string name_;
    std::string data_;
    uint32_t position_ = 0;
};
