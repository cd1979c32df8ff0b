/*
 * Builds Sun AU file bytes in memory and writes them to disk for the file-device tests, and turns
 * big-endian float payloads back into host floats for comparison. AuBytes writes the encoded
 * header, then the annotation, then each sample's float bits big-endian. The caller sets the
 * offset and the annotation independently, so a test may make them agree or disagree.
 */
#pragma once
// Sun AU files for the file-device tests: headers built field by field, samples written big-endian.

#include "audio/fake/au_header.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zeltest {

// dataSize always counts 4 bytes per sample, whatever encoding is named, because the payload is
// always written as 32-bit float bit patterns.
inline std::string AuBytes(uint32_t offset, uint32_t encoding, uint32_t rate, uint32_t channels,
                           const std::vector<float>& samples, const std::string& annotation = {}) {
    AuHeader header;
    header.dataOffset = offset;
    header.dataSize = uint32_t(samples.size() * 4);
    header.encoding = encoding;
    header.sampleRate = rate;
    header.channels = channels;
    uint8_t bytes[AuHeader::kSize];
    header.Encode(bytes);
    std::string file(reinterpret_cast<const char*>(bytes), sizeof bytes);
    file += annotation;
    for (float sample : samples) {
        uint32_t bits;
        // memcpy takes the float's bit pattern unchanged, so byte order is the only thing
        // converted.
        std::memcpy(&bits, &sample, 4);
        uint8_t be[4];
        WriteBigEndian32(be, bits);
        file.append(reinterpret_cast<const char*>(be), 4);
    }
    return file;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed, and so flushed, at the end of the statement.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Samples 1, 2, 3, ...: every sample tells its place in the file.
inline std::vector<float> Counting(size_t count) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = float(i + 1);
    return samples;
}

// Big-endian float samples as host floats.
inline std::vector<float> BigEndianFloats(const std::string& bytes) {
    // Trailing bytes beyond a multiple of four are dropped.
    std::vector<float> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t bits = ReadBigEndian32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i);
        std::memcpy(&samples[i], &bits, 4);
    }
    return samples;
}

}  // namespace zeltest
