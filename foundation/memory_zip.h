#pragma once
// A zip archive built entirely in memory through libarchive's zip writer (deflate).

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct archive;

class MemoryZip {
public:
    MemoryZip();
    ~MemoryZip();
    MemoryZip(const MemoryZip&) = delete;
    MemoryZip& operator=(const MemoryZip&) = delete;

    // Writes the entry now, or with deferred true copies the data to be written by Finish in the order
    // added. False when the entry cannot be written (or queued); the archive then fails as a whole.
    bool AddFile(const std::string& name, const void* data, uint32_t size, bool deferred);
    bool AddFile(const std::string& name, const std::string& data, bool deferred);

    // Writes the pending entries and the central directory and returns the archive, owned by this object,
    // with its size in *sizeOut. Null (size 0) when sizeOut is null, in which case nothing is written, or
    // when any entry or the archive itself failed, so that no archive silently misses a file.
    const uint8_t* Finish(uint32_t* sizeOut);
    // Ends the archive without the pending entries, which are dropped.
    const uint8_t* FinishWithoutPending(uint32_t* sizeOut);

private:
    struct PendingEntry {
        std::string name;
        std::unique_ptr<uint8_t[]> data;
        uint32_t size;
    };

    bool WriteEntry(const std::string& name, const void* data, uint32_t size);
    const uint8_t* End(uint32_t* sizeOut);
    bool Append(const void* bytes, size_t n);
    static ssize_t WriteCallback(struct archive* a, void* client, const void* buffer, size_t n);

    struct archive* writer_ = nullptr;
    std::vector<PendingEntry> pending_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
    bool failed_ = false;
};
