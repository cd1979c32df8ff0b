#pragma once
// The chunks of a RIFF WAVE file: chunk id to the file offset of the chunk's 8-byte header.

#include <cstdint>
#include <cstdio>
#include <map>

// A four-character chunk id as the 32-bit little-endian value of its bytes.
constexpr uint32_t WavChunkId(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

inline constexpr uint32_t kWavIdRiff = WavChunkId("RIFF");
inline constexpr uint32_t kWavIdWave = WavChunkId("WAVE");
inline constexpr uint32_t kWavIdFmt = WavChunkId("fmt ");
inline constexpr uint32_t kWavIdData = WavChunkId("data");
inline constexpr uint32_t kWavIdCue = WavChunkId("cue ");
inline constexpr uint32_t kWavIdList = WavChunkId("LIST");
inline constexpr uint32_t kWavIdAdtl = WavChunkId("adtl");
inline constexpr uint32_t kWavIdLabl = WavChunkId("labl");
inline constexpr uint32_t kWavIdLtxt = WavChunkId("ltxt");
inline constexpr uint32_t kWavIdRegion = WavChunkId("rgn ");

class WavChunkIndex {
public:
    // Equal ids may be stored several times; Find returns the one inserted first.
    void Insert(uint32_t id, uint32_t offset) { chunks_.emplace(id, offset); }
    // The header offset of the chunk, or -1.
    int64_t Find(uint32_t id) const;
    void Clear() { chunks_.clear(); }
    size_t Size() const { return chunks_.size(); }
    // Writes the index to standard output, highest id first.
    void Print() const;

    // Indexes a RIFF WAVE file from its start: the RIFF header at 0, then every chunk header. Chunk sizes are
    // not trusted: a chunk whose header or body runs past the end of the file fails the scan (an odd chunk
    // may lack its pad byte at the very end). 0, or -1 when the file is not RIFF WAVE, a read or seek
    // fails, or a chunk overruns; the stream position is left anywhere.
    int Scan(FILE* file);

    // Offsets are 32-bit: a longer file is not a RIFF file and fails the scan.
    static constexpr int64_t kMaxFileSize = 0xFFFFFFFFLL;

private:
    std::multimap<uint32_t, uint32_t> chunks_;
};
