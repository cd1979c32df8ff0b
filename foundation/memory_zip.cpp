/*
 * Builds a zip in a growable byte buffer owned by the object. The constructor opens a libarchive
 * writer whose write callback feeds every chunk to Append. AddFile either writes an entry at once
 * through WriteEntry or copies it into pending_. Finish writes the pending copies, then End closes
 * the writer so the central directory lands in the buffer. failed_ is never cleared: once any step
 * fails, End returns null.
 */
#include "foundation/memory_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

namespace {

// Spare bytes each reallocation adds beyond what is needed, so a run of small chunks does not copy
// the buffer every time.
constexpr uint32_t kGrowthStep = 102400;

// The buffer lives in the object, so opening and closing have nothing to do.
int OpenOrClose(struct archive*, void*) { return ARCHIVE_OK; }

}  // namespace

MemoryZip::MemoryZip() {
    writer_ = archive_write_new();
    // With no writer, failed_ stays set and writer_ null, so every later AddFile fails and End
    // returns null.
    if (!writer_) {
        failed_ = true;
        return;
    }
    // One byte per last block: the archive ends at its end record instead of being padded to 10 KiB.
    if (archive_write_set_format_zip(writer_) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer_, 1) != ARCHIVE_OK ||
        archive_write_open(writer_, this, OpenOrClose, WriteCallback, OpenOrClose) != ARCHIVE_OK) {
        failed_ = true;
    }
}

MemoryZip::~MemoryZip() {
    // Nothing can be reported from here; the archive is being thrown away.
    if (writer_) archive_write_free(writer_);
}

bool MemoryZip::AddFile(const std::string& name, const void* data, uint32_t size, bool deferred) {
    // Null data is refused only with a non-zero size; null with size 0 makes an empty entry.
    if (!writer_ || (!data && size)) {
        failed_ = true;
        return false;
    }
    if (!deferred) return WriteEntry(name, data, size);
    // The copy lets the caller free its buffer before Finish; an empty entry allocates nothing.
    PendingEntry entry{name, nullptr, size};
    if (size) {
        entry.data = std::make_unique<uint8_t[]>(size);
        std::memcpy(entry.data.get(), data, size);
    }
    pending_.push_back(std::move(entry));
    return true;
}

bool MemoryZip::AddFile(const std::string& name, const std::string& data, bool deferred) {
    // A string longer than a 32-bit count cannot be an entry size.
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        failed_ = true;
        return false;
    }
    return AddFile(name, data.data(), static_cast<uint32_t>(data.size()), deferred);
}

bool MemoryZip::WriteEntry(const std::string& name, const void* data, uint32_t size) {
    // After the first failure no further entry is written.
    if (!writer_ || failed_) {
        failed_ = true;
        return false;
    }
    struct archive_entry* entry = archive_entry_new();
    if (!entry) {
        failed_ = true;
        return false;
    }
    const time_t now = std::time(nullptr);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, size);
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_perm(entry, 0777);
    archive_entry_set_atime(entry, now, 0);
    archive_entry_set_birthtime(entry, now, 0);
    archive_entry_set_ctime(entry, now, 0);
    archive_entry_set_mtime(entry, now, 0);
    // A warning on the header means the name was not stored as given, which counts as a failed entry.
    bool ok = archive_write_header(writer_, entry) == ARCHIVE_OK;
    // archive_write_data returns the byte count it accepted; anything other than size is a
    // failure. Empty entries skip the data write.
    if (ok && size) ok = archive_write_data(writer_, data, size) == static_cast<la_ssize_t>(size);
    archive_entry_free(entry);
    if (!ok) failed_ = true;
    return ok;
}

const uint8_t* MemoryZip::Finish(uint32_t* sizeOut) {
    if (!sizeOut) return nullptr;
    // Written in the order added; once one fails, each following WriteEntry returns false at once.
    // Each copy is freed right after its write.
    for (PendingEntry& entry : pending_) {
        WriteEntry(entry.name, entry.data.get(), entry.size);
        entry.data.reset();
    }
    pending_.clear();
    return End(sizeOut);
}

const uint8_t* MemoryZip::FinishWithoutPending(uint32_t* sizeOut) {
    if (!sizeOut) return nullptr;
    // Clearing frees the copies without writing them.
    pending_.clear();
    return End(sizeOut);
}

const uint8_t* MemoryZip::End(uint32_t* sizeOut) {
    if (writer_) {
        // Closing writes the central directory through the write callback.
        if (archive_write_close(writer_) != ARCHIVE_OK) failed_ = true;
        // writer_ becomes null, so a second End neither closes again nor changes the buffer.
        if (archive_write_free(writer_) != ARCHIVE_OK) failed_ = true;
        writer_ = nullptr;
    }
    if (failed_) {
        *sizeOut = 0;
        return nullptr;
    }
    *sizeOut = size_;
    return bytes_.get();
}

bool MemoryZip::Append(const void* bytes, size_t n) {
    // Keeps needed plus kGrowthStep below the 32-bit limit: with size_ 4294800000, n may be at
    // most 64895.
    if (n > std::numeric_limits<uint32_t>::max() - kGrowthStep - size_t{size_}) return false;
    const uint32_t needed = size_ + static_cast<uint32_t>(n);
    if (capacity_ < needed) {
        // Non-throwing new, so a failed allocation becomes a false return inside libarchive's
        // callback.
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[needed + kGrowthStep]);
        if (!grown) return false;
        if (size_) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        // From an empty buffer, a first chunk of 512 bytes gives capacity 102912; later chunks fit
        // until the size passes it.
        capacity_ = needed + kGrowthStep;
    }
    if (n) std::memcpy(bytes_.get() + size_, bytes, n);
    size_ = needed;
    return true;
}

ssize_t MemoryZip::WriteCallback(struct archive* a, void* client, const void* buffer, size_t n) {
    if (!static_cast<MemoryZip*>(client)->Append(buffer, n)) {
        // Returning -1 with the error set makes libarchive fail the pending write or close, which
        // WriteEntry and End record in failed_.
        archive_set_error(a, ENOMEM, "The in-memory archive cannot grow");
        return -1;
    }
    return static_cast<ssize_t>(n);
}
