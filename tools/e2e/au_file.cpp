/*
 * Loads a whole AU file into memory, checks its magic, its 32-bit float encoding and its data
 * offset, then averages each frame's channels into one float, so the result holds one sample per
 * frame together with the header's rate and channel count.
 */
#include "tools/e2e/au_file.h"

#include "audio/fake/au_header.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zele2e {

MonoAudio ReadFloatAu(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() < AuHeader::kSize) throw std::runtime_error(path + " is not an AU file");
    const AuHeader header = AuHeader::Decode(p);
    if (!header.HasMagic()) throw std::runtime_error(path + " is not an AU file");
    const uint32_t offset = header.dataOffset;
    MonoAudio audio;
    audio.rate = header.sampleRate;
    audio.channels = header.channels;
    if (header.encoding != AuHeader::kEncodingFloat32) {
        throw std::runtime_error(path + " does not hold 32-bit float samples");
    }
    // Checking the offset against the file size keeps the later subtraction from wrapping, and
    // rejecting zero channels keeps the per-frame division and the averaging from dividing by
    // zero.
    if (offset < AuHeader::kSize || offset > bytes.size() || audio.channels == 0) {
        throw std::runtime_error(path + " has a bad header");
    }
    // The size field may say "unknown"; the file's end decides.
    const size_t frames = (bytes.size() - offset) / (4 * size_t{audio.channels});
    // For example, 100 data bytes in two channels give 100 / 8 = 12 frames; the last 4 bytes form
    // no whole frame and are ignored.
    audio.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (uint32_t c = 0; c < audio.channels; ++c) {
            // AU samples are big-endian, so ReadBigEndian32 assembles each value and memcpy
            // reinterprets its bits as a float without breaking aliasing rules.
            const uint32_t bits = ReadBigEndian32(p + offset + 4 * (i * audio.channels + c));
            float value;
            std::memcpy(&value, &bits, 4);
            sum += value;
        }
        audio.samples[i] = sum / static_cast<float>(audio.channels);
    }
    return audio;
}

}  // namespace zele2e
