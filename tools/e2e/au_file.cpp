#include "tools/e2e/au_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zele2e {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

MonoAudio ReadFloatAu(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 24 || std::memcmp(p, ".snd", 4) != 0) throw std::runtime_error(path + " is not an AU file");
    const uint32_t offset = BigEndian32(p + 4);
    const uint32_t encoding = BigEndian32(p + 12);
    MonoAudio audio;
    audio.rate = BigEndian32(p + 16);
    audio.channels = BigEndian32(p + 20);
    if (encoding != 6) throw std::runtime_error(path + " does not hold 32-bit float samples");
    if (offset < 24 || offset > bytes.size() || audio.channels == 0) throw std::runtime_error(path + " has a bad header");
    // The size field may say "unknown"; the file's end decides.
    const size_t frames = (bytes.size() - offset) / (4 * size_t{audio.channels});
    audio.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (uint32_t c = 0; c < audio.channels; ++c) {
            const uint32_t bits = BigEndian32(p + offset + 4 * (i * audio.channels + c));
            float value;
            std::memcpy(&value, &bits, 4);
            sum += value;
        }
        audio.samples[i] = sum / static_cast<float>(audio.channels);
    }
    return audio;
}

}  // namespace zele2e
