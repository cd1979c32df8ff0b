/*
 * Converts the 24-byte AU header between bytes and fields. Each 32-bit field is read and written
 * big-endian after the four magic bytes. MagicText makes the magic printable for error lines.
 */
#include "audio/fake/au_header.h"

#include <cstdio>
#include <cstring>

uint32_t ReadBigEndian32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

void WriteBigEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

std::string AuHeader::MagicText() const {
    std::string text;
    for (uint8_t byte : magic) {
        // The backslash is escaped as well, so a literal one cannot be taken for the start of an
        // escape. Byte 0x01 becomes \x01: four characters, plus the terminator that fits in
        // escaped.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += char(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

// The fields follow the magic at offsets 4, 8, 12, 16 and 20, the same layout Decode reads.
void AuHeader::Encode(uint8_t out[kSize]) const {
    std::memcpy(out, magic, 4);
    WriteBigEndian32(out + 4, dataOffset);
    WriteBigEndian32(out + 8, dataSize);
    WriteBigEndian32(out + 12, encoding);
    WriteBigEndian32(out + 16, sampleRate);
    WriteBigEndian32(out + 20, channels);
}

AuHeader AuHeader::Decode(const uint8_t in[kSize]) {
    AuHeader header;
    std::memcpy(header.magic, in, 4);
    header.dataOffset = ReadBigEndian32(in + 4);
    header.dataSize = ReadBigEndian32(in + 8);
    header.encoding = ReadBigEndian32(in + 12);
    header.sampleRate = ReadBigEndian32(in + 16);
    header.channels = ReadBigEndian32(in + 20);
    return header;
}
