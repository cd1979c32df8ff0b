#pragma once
// The Sun AU header as the fake file devices read and write it: 24 big-endian 32-bit fields (".snd", data
// offset, data size, encoding, rate, channels), optional annotation bytes up to the data offset, then
// big-endian samples.

#include <cstdint>
#include <string>

struct AuHeader {
    static constexpr uint32_t kSize = 24;
    static constexpr uint32_t kEncodingFloat32 = 6;
    static constexpr uint32_t kUnknownDataSize = 0xFFFFFFFFu;

    uint8_t magic[4] = {'.', 's', 'n', 'd'};
    uint32_t dataOffset = kSize;
    uint32_t dataSize = kUnknownDataSize;
    uint32_t encoding = kEncodingFloat32;
    uint32_t sampleRate = 16000;
    uint32_t channels = 1;

    bool HasMagic() const { return magic[0] == '.' && magic[1] == 's' && magic[2] == 'n' && magic[3] == 'd'; }
    // The four magic bytes as text, bytes outside printable ASCII written as \xNN.
    std::string MagicText() const;
    void Encode(uint8_t out[kSize]) const;
    static AuHeader Decode(const uint8_t in[kSize]);
};

uint32_t ReadBigEndian32(const uint8_t* bytes);
void WriteBigEndian32(uint8_t* bytes, uint32_t value);
