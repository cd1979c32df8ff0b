/*
 * Builds, writes, prints and loads cue points. Append keeps count_ and bodySize_ in step with the
 * labelled points. BuildChunks lays out a "cue " chunk of 24-byte records followed by a
 * "LIST"/"adtl" chunk of "labl" subchunks, and both write functions send those bytes. Read fills
 * the list from a scanned file: AppendPoint adds the cue records, then "labl" and "ltxt" subchunks
 * attach labels and region marks to points found by id.
 */
#include "audio/files/wav_cue_list.h"

#include "audio/files/wav_bytes.h"
#include "foundation/file_io.h"

#include <cstring>

void WavCuePoint::SetLabel(const char* text) {
    const size_t length = text ? strlen(text) : 0;
    // The size counts the terminating zero and rounds up to even: "abc" gives (3 + 2) & ~1 = 4,
    // and a null or empty text gives 2.
    labelSize = static_cast<uint32_t>((length + 2) & ~size_t{1});
    label.assign(text ? text : "", length);
    // Zero-padding to labelSize lets BuildChunks copy exactly labelSize bytes, terminator
    // included.
    label.resize(labelSize, '\0');
    hasLabel = true;
}

void WavCueList::Append(const char* label, uint32_t position) {
    WavCuePoint point;
    // Ids of appended points run 1, 2, 3, and so on.
    point.id = count_ + 1;
    point.position = position;
    point.SetLabel(label);
    // 12 is the 8-byte "labl" header plus the 4-byte cue id.
    bodySize_ += 12 + point.labelSize;
    ++count_;
    points_.push_back(std::move(point));
}

void WavCueList::AppendPoint(uint32_t id, uint32_t position) {
    WavCuePoint point;
    point.id = id;
    point.position = position;
    points_.push_back(std::move(point));
}

WavCuePoint* WavCueList::Find(uint32_t id) {
    for (WavCuePoint& point : points_) {
        if (point.id == id) return &point;
    }
    return nullptr;
}

void WavCueList::Clear() {
    points_.clear();
    count_ = 0;
    bodySize_ = 4;
}

bool WavCueList::BuildChunks(std::vector<uint8_t>* bytes) const {
    // Only the first count_ points are written; any further points are left out.
    if (points_.size() < count_) return false;
    uint32_t listBody = 4;
    for (uint32_t i = 0; i < count_; ++i) listBody += 12 + points_[i].labelSize;

    // Layout: a 12-byte cue header (id, size, count), 24 bytes per record, an 8-byte LIST header,
    // then the body. Two labels of sizes 2 and 4 give listBody 4 + 14 + 16 = 34 and 12 + 48 + 8 +
    // 34 = 102 bytes in all.
    bytes->assign(12 + 24 * size_t{count_} + 8 + listBody, 0);
    uint8_t* p = bytes->data();
    StoreU32(p, kWavIdCue);
    // The cue size covers the count field and the records, not the chunk's own 8-byte header.
    StoreU32(p + 4, 4 + 24 * count_);
    StoreU32(p + 8, count_);
    p += 12;
    for (uint32_t i = 0; i < count_; ++i, p += 24) {
        const WavCuePoint& point = points_[i];
        StoreU32(p, point.id);
        StoreU32(p + 4, point.position);
        StoreU32(p + 8, kWavIdData);
        // chunk start and block start stay 0
        StoreU32(p + 20, point.position);
    }
    StoreU32(p, kWavIdList);
    StoreU32(p + 4, listBody);
    StoreU32(p + 8, kWavIdAdtl);
    p += 12;
    for (uint32_t i = 0; i < count_; ++i) {
        const WavCuePoint& point = points_[i];
        StoreU32(p, kWavIdLabl);
        // The "labl" size covers the 4-byte cue id plus the padded text.
        StoreU32(p + 4, point.labelSize + 4);
        StoreU32(p + 8, point.id);
        memcpy(p + 12, point.label.data(), point.labelSize);
        p += 12 + point.labelSize;
    }
    return true;
}

int WavCueList::WriteChunks(FileIO& file) const {
    std::vector<uint8_t> bytes;
    if (!BuildChunks(&bytes)) return -1;
    // A nonzero result from Write counts as success.
    return file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0 ? 0 : -1;
}

int WavCueList::WriteChunksToStream(FILE* file) const {
    std::vector<uint8_t> bytes;
    if (!file || !BuildChunks(&bytes)) return -1;
    // The chunks always go at the end of the stream, whatever its current position.
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    return fwrite(bytes.data(), bytes.size(), 1, file) == 1 ? 0 : -1;
}

void WavCueList::Print() const {
    if (points_.empty()) {
        printf("No cues in file...");
        return;
    }
    for (const WavCuePoint& point : points_) {
        printf("CueId:\t%u\n", point.id);
        printf("Position:\t%u\n", point.position);
        if (point.hasLabel) {
            printf("Label:\t%s\n\n", point.label.c_str());
        } else {
            printf("No label\n\n");
        }
    }
}

namespace {

// Reads count bytes at the stream position when they end by `end`.
bool ReadWithin(FILE* file, void* buffer, size_t count, int64_t end) {
    const off_t here = ftello(file);
    if (here < 0 || here + static_cast<int64_t>(count) > end) return false;
    return count == 0 || fread(buffer, count, 1, file) == 1;
}

}  // namespace

int WavCueList::Read(FILE* file, const WavChunkIndex& index) {
    if (!file) return -1;

    // The cue records: as many as the header counts, each of which must lie inside the chunk.
    const int64_t cueOffset = index.Find(kWavIdCue);
    if (cueOffset < 0 || fseeko(file, cueOffset, SEEK_SET) != 0) return -1;
    uint8_t cueHeader[12];
    if (fread(cueHeader, sizeof cueHeader, 1, file) != 1) return -1;
    const uint32_t cueSize = LoadU32(cueHeader + 4);
    const uint32_t count = LoadU32(cueHeader + 8);
    // Each record takes 24 bytes after the 4-byte count, so a cueSize of 52 allows 2 records;
    // larger counts fail before any record is read.
    if (cueSize < 4 || count > (cueSize - 4) / 24) return -1;
    const int64_t cueEnd = cueOffset + 8 + int64_t{cueSize};
    // The count is set before the records are read, so a failed read leaves count_ above the
    // number of points, and BuildChunks then refuses.
    count_ = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[24];
        if (!ReadWithin(file, record, sizeof record, cueEnd)) return -1;
        AppendPoint(LoadU32(record), LoadU32(record + 4));
    }

    const int64_t listOffset = index.Find(kWavIdList);
    if (listOffset < 0 || fseeko(file, listOffset, SEEK_SET) != 0) return -1;
    uint8_t listHeader[12];
    if (fread(listHeader, sizeof listHeader, 1, file) != 1) return -1;
    const uint32_t listSize = LoadU32(listHeader + 4);
    // Without cue points there is nothing to label, so the load fails here.
    if (listSize < 4 || LoadU32(listHeader + 8) != kWavIdAdtl || points_.empty()) return -1;
    const int64_t end = listOffset + 8 + int64_t{listSize};

    std::vector<char> rest;
    for (;;) {
        const off_t here = ftello(file);
        if (here < 0) return -1;
        if (here >= end) return 0;
        uint8_t id[4];
        // The id is only peeked; stepping back lets each branch read its subchunk from the start.
        if (!ReadWithin(file, id, sizeof id, end) || fseeko(file, -4, SEEK_CUR) != 0) return -1;
        const uint32_t subId = LoadU32(id);
        if (subId == kWavIdLtxt) {
            // The 8-byte header, then 20 fixed bytes: cue id at 8, sample length, purpose id at
            // 16, then country, language, dialect and code page.
            uint8_t text[28];
            if (!ReadWithin(file, text, sizeof text, end)) return -1;
            const uint32_t size = LoadU32(text + 4);
            if (size < 20) return -1;
            // The text after the fixed part, rounded up for its pad byte: a size of 25 leaves 5
            // bytes, read as 6.
            const uint32_t restSize = (size - 20 + 1) & ~1u;
            if (restSize > kMaxLabelBody) return -1;
            if (LoadU32(text + 16) == kWavIdRegion) {
                if (WavCuePoint* point = Find(LoadU32(text + 8))) point->region = true;
            }
            rest.resize(restSize);
            // The ltxt text is read only to step past it.
            if (!ReadWithin(file, rest.data(), restSize, end)) return -1;
        } else if (subId == kWavIdLabl) {
            uint8_t label[12];
            if (!ReadWithin(file, label, sizeof label, end)) return -1;
            const uint32_t size = LoadU32(label + 4);
            if (size < 4) return -1;
            const uint32_t restSize = (size - 4 + 1) & ~1u;
            if (restSize > kMaxLabelBody) return -1;
            // One zero beyond restSize terminates the label even when the file's text lacks a
            // terminator.
            rest.assign(restSize + 1, '\0');
            if (!ReadWithin(file, rest.data(), restSize, end)) return -1;
            if (restSize > 0) {
                // A label for an id with no cue point is dropped, and an empty body leaves the
                // point unchanged.
                if (WavCuePoint* point = Find(LoadU32(label + 8))) point->SetLabel(rest.data());
            }
        } else {
            // Any subchunk other than "labl" or "ltxt" ends the load with -1.
            return -1;
        }
    }
}
