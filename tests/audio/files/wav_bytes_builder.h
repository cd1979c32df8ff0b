/*
 * Little-endian helpers: PutU16, PutU32 and PutId append fields to a byte vector, Chunk, FmtBody
 * and Riff nest them into a RIFF WAVE layout, and GetU16 and GetU32 decode fields back out of a
 * buffer. WriteFileBytes and ReadFileBytes move whole byte vectors to and from disk.
 */
#pragma once
// Builds RIFF WAVE files byte by byte for the reader tests, and reads fields of written files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zeltest {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Copies exactly four characters, so id must point to at least four bytes; no terminator is
// written.
inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}

// Both readers assemble the value byte by byte, low byte first, the reverse of PutU16 and PutU32,
// whatever the host byte order.
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A chunk with its header; odd bodies get their pad byte unless told otherwise.
inline Bytes Chunk(const char* id, const Bytes& body, bool pad = true) {
    Bytes b;
    PutId(b, id);
    // The size field counts the body only and never the pad byte: a 3-byte body gives size 3 and a
    // 12-byte chunk.
    PutU32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2) b.push_back(0);
    return b;
}

inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1) {
    // A negative blockAlign means derive it as channels × whole bytes per sample, so 2 channels at
    // 24 bits give 2 × 3 = 6; a given value is written as is, which lets tests build headers that
    // disagree with themselves.
    const uint16_t align = blockAlign >= 0 ? uint16_t(blockAlign) : uint16_t(channels * ((bits + 7) / 8));
    Bytes b;
    PutU16(b, tag);
    PutU16(b, channels);
    PutU32(b, rate);
    // The byte rate is rate × the block align actually written, so an overridden align changes it
    // too.
    PutU32(b, rate * align);
    PutU16(b, align);
    PutU16(b, bits);
    return b;
}

// "RIFF" size "WAVE" followed by the chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body;
    PutId(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "RIFF");
    // The RIFF size counts "WAVE" plus every chunk, which is the file length minus 8.
    PutU32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A PCM file with the given sample bytes.
inline Bytes PcmFile(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples) {
    return Riff({Chunk("fmt ", FmtBody(1, channels, rate, bits)), Chunk("data", samples)});
}

inline Bytes Samples16(const std::vector<int16_t>& values) {
    Bytes b;
    for (int16_t v : values) PutU16(b, uint16_t(v));
    return b;
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // A failed open writes nothing and reports nothing; an empty vector still creates an empty
    // file.
    if (!f) return;
    if (!bytes.empty()) fwrite(bytes.data(), bytes.size(), 1, f);
    fclose(f);
}

inline Bytes ReadFileBytes(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, the same result as an empty file.
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

}  // namespace zeltest
