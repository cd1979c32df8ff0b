/*
 * Builds and reads the chunk index. Scan walks the chunk headers of a RIFF WAVE stream and inserts
 * the offset of each header. Find and Print then read the multimap that Scan filled.
 */
#include "audio/files/wav_chunk_index.h"

#include "audio/files/wav_bytes.h"

int64_t WavChunkIndex::Find(uint32_t id) const {
    const auto found = chunks_.find(id);
    return found == chunks_.end() ? -1 : int64_t{found->second};
}

void WavChunkIndex::Print() const {
    if (chunks_.empty()) {
        printf("Tree is empty...");
        return;
    }
    printf("Chunks found;");
    // Highest id first; chunks of one id in the order they were inserted.
    for (auto group = chunks_.rbegin(); group != chunks_.rend();) {
        const uint32_t id = group->first;
        const auto [first, last] = chunks_.equal_range(id);
        for (auto it = first; it != last; ++it) {
            printf("%c%c%c%c\t%u\n", char(id & 0xFF), char((id >> 8) & 0xFF), char((id >> 16) & 0xFF),
                   char(id >> 24), it->second);
        }
        // A reverse iterator made from first points at the entry just before it, which is the last
        // entry of the next lower id; the walk reaches rend after the smallest id.
        group = std::make_reverse_iterator(first);
    }
}

int WavChunkIndex::Scan(FILE* file) {
    if (!file || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t length = ftello(file);
    // Fewer than 12 bytes leaves no room for the RIFF header with its WAVE type.
    if (length < 12 || length > kMaxFileSize || fseeko(file, 0, SEEK_SET) != 0) return -1;

    uint8_t header[12];
    if (fread(header, sizeof header, 1, file) != 1) return -1;
    if (LoadU32(header) != kWavIdRiff || LoadU32(header + 8) != kWavIdWave) return -1;
    // The RIFF header itself is recorded at offset 0.
    Insert(kWavIdRiff, 0);

    int64_t position = 12;
    while (position < length) {
        uint8_t chunk[8];
        if (position + 8 > length || fread(chunk, sizeof chunk, 1, file) != 1) return -1;
        const uint32_t id = LoadU32(chunk);
        const uint32_t size = LoadU32(chunk + 4);
        // 64-bit arithmetic keeps a huge size from wrapping. Example: position 12, size 100 and
        // length 100 give 120 > 100, so the scan fails.
        if (position + 8 + size > length) return -1;
        Insert(id, static_cast<uint32_t>(position));
        // Odd chunks carry a pad byte; the last chunk of a file may lack it.
        const int64_t next = position + 8 + size + (size & 1);
        // A next offset at or past the end stops the walk; a final chunk of size 7 that ends
        // exactly at the file's end is accepted even without its pad byte.
        if (next >= length) break;
        if (fseeko(file, next, SEEK_SET) != 0) return -1;
        position = next;
    }
    return 0;
}
