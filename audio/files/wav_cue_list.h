#pragma once
// Cue points with text labels, as the "cue " and "LIST"/"adtl" chunks of a WAV file hold them.

#include "audio/files/wav_chunk_index.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FileIO;

struct WavCuePoint {
    uint32_t id = 0;
    uint32_t position = 0;  // in frames
    uint32_t labelSize = 0;  // strlen(label) + 1 rounded up to even; 0 without a label
    std::string label;       // stored zero-padded to labelSize bytes
    bool hasLabel = false;
    bool region = false;

    void SetLabel(const char* text);
};

class WavCueList {
public:
    // Largest label body the loader accepts.
    static constexpr uint32_t kMaxLabelBody = 1024;

    // A labelled point with id count + 1 at the position; the count grows by 1 and the LIST body by
    // 12 + the label size.
    void Append(const char* label, uint32_t position);
    // An unlabelled point; count and body size stay as they are (the loader sets the count itself).
    void AppendPoint(uint32_t id, uint32_t position);
    // The first point with the id, or null.
    WavCuePoint* Find(uint32_t id);
    void Clear();

    uint32_t Count() const { return count_; }
    uint32_t BodySize() const { return bodySize_; }
    const std::vector<WavCuePoint>& Points() const { return points_; }

    // The "cue " and "LIST" chunks at the file's position. 0, or -1 when the list holds fewer points than
    // its count or the file refuses the write.
    int WriteChunks(FileIO& file) const;
    // The same bytes at the end of a stdio file.
    int WriteChunksToStream(FILE* file) const;
    // Writes the points to standard output.
    void Print() const;

    // Loads the cue points, labels and region marks of a scanned file. Every size and count in the file is
    // checked against the chunk that holds it. 0, or -1 at the first thing it cannot read (what was loaded
    // before stays).
    int Read(FILE* file, const WavChunkIndex& index);

private:
    // The bytes of both chunks; false when the list holds fewer points than its count.
    bool BuildChunks(std::vector<uint8_t>* bytes) const;

    std::vector<WavCuePoint> points_;
    uint32_t count_ = 0;
    uint32_t bodySize_ = 4;  // the "adtl" type id
};
