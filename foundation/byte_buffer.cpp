/*
 * Implements the reader over its private string copy and the free writers that append to a
 * caller's string. Every reader step goes through require and nextByte, so the cursor never passes
 * the end. Multi-byte values are assembled most significant byte first, and the writers produce
 * the same layout, so what a writer appends the matching reader returns.
 */
#include "foundation/byte_buffer.h"

#include <bit>

BBReader::BBReader(const void* bytes, size_t length) {
    if (bytes && length) data_.assign(static_cast<const char*>(bytes), length);
}

BBReader::BBReader(std::string bytes) : data_(std::move(bytes)) {}

void BBReader::clear() {
    data_.clear();
    cursor_ = 0;
}

// Compares n with the bytes left instead of adding it to the cursor, so a huge n cannot wrap past
// the check; the 64-bit n takes any 32-bit length.
void BBReader::require(uint64_t n) const {
    if (n > data_.size() - cursor_) throw BB_EndOfData();
}

uint8_t BBReader::nextByte() {
    require(1);
    return static_cast<uint8_t>(data_[cursor_++]);
}

uint8_t BBReader::readU8() { return nextByte(); }

int8_t BBReader::readI8() { return static_cast<int8_t>(readU8()); }

bool BBReader::readBool() { return readU8() != 0; }

uint16_t BBReader::readU16() {
    require(2);
    // Bytes 0x12 0x34 give 0x1234.
    uint16_t value = static_cast<uint16_t>(nextByte() << 8);
    return static_cast<uint16_t>(value | nextByte());
}

int16_t BBReader::readI16() { return static_cast<int16_t>(readU16()); }

uint32_t BBReader::readU32() {
    require(4);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | nextByte();
    return value;
}

uint64_t BBReader::readU64() {
    require(8);
    uint64_t high = readU32();
    // High word first: bytes 00 00 00 01 00 00 00 02 give 0x100000002.
    return high << 32 | readU32();
}

float BBReader::readFloat() { return std::bit_cast<float>(readU32()); }

// Groups are shifted in without a limit, so an over-long form keeps the low bits of its value.
template <typename T>
T BBReader::readVarUInt() {
    T value = 0;
    uint8_t byte = 0;
    do {
        byte = nextByte();
        // Each byte adds its low 7 bits below the value so far: 0x82 0x2C gives 2 << 7 | 44 = 300,
        // and the clear top bit of 0x2C ends the number.
        value = static_cast<T>(value << 7 | (byte & 0x7F));
    } while (byte & 0x80);
    return value;
}

uint32_t BBReader::readVarUInt32() { return readVarUInt<uint32_t>(); }

uint64_t BBReader::readVarUInt64() { return readVarUInt<uint64_t>(); }

std::string BBReader::readLengthPrefixedString() {
    const uint32_t length = readVarUInt32();
    require(length);
    std::string text = data_.substr(cursor_, length);
    cursor_ += length;
    return text;
}

std::string BBReader::readNullTerminatedString() {
    std::string text;
    // Reads up to a zero byte, which is consumed but not returned.
    for (char c = static_cast<char>(nextByte()); c != '\0'; c = static_cast<char>(nextByte())) text.push_back(c);
    return text;
}

void BBReader::readBytes(void* destination, uint32_t n) {
    require(n);
    // With n of 0 nothing is copied, so destination may then be null.
    if (n) data_.copy(static_cast<char*>(destination), n, cursor_);
    cursor_ += n;
}

void BBReader::skip(uint32_t n) {
    require(n);
    cursor_ += n;
}

void writeU8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }

void writeI8(std::string& out, int8_t value) { writeU8(out, static_cast<uint8_t>(value)); }

void writeBool(std::string& out, bool value) { writeU8(out, value ? 1 : 0); }

void writeU16(std::string& out, uint16_t value) {
    writeU8(out, static_cast<uint8_t>(value >> 8));
    writeU8(out, static_cast<uint8_t>(value));
}

void writeI16(std::string& out, int16_t value) { writeU16(out, static_cast<uint16_t>(value)); }

void writeU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) writeU8(out, static_cast<uint8_t>(value >> shift));
}

void writeI32(std::string& out, int32_t value) { writeU32(out, static_cast<uint32_t>(value)); }

void writeU64(std::string& out, uint64_t value) {
    writeU32(out, static_cast<uint32_t>(value >> 32));
    writeU32(out, static_cast<uint32_t>(value));
}

void writeFloat(std::string& out, float value) { writeU32(out, std::bit_cast<uint32_t>(value)); }

namespace {

// Most significant 7-bit group first, leading zero groups left out, 0x80 on every byte but the last.
void writeVarUInt(std::string& out, uint64_t value, int bits) {
    bool started = false;
    // The first shift is the highest multiple of 7 below bits: 28 for 32, 63 for 64. For 300 only
    // the group at shift 7, value 2, is non-zero, so the output is 0x82 0x2C; a value of 0 writes
    // a lone 0x00.
    for (int shift = (bits - 1) / 7 * 7; shift > 0; shift -= 7) {
        const uint8_t group = static_cast<uint8_t>(value >> shift & 0x7F);
        if (group || started) {
            writeU8(out, group | 0x80);
            started = true;
        }
    }
    writeU8(out, static_cast<uint8_t>(value & 0x7F));
}

}  // namespace

void writeVarUInt32(std::string& out, uint32_t value) { writeVarUInt(out, value, 32); }

void writeVarUInt64(std::string& out, uint64_t value) { writeVarUInt(out, value, 64); }

void writeLengthPrefixedString(std::string& out, const std::string& text) {
    writeVarUInt32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

void writeNullTerminatedString(std::string& out, const std::string& text) {
    if (text.find('\0') != std::string::npos)
        throw BB_InvalidData("writeNullTerminatedString cannot work with strings containing NULL");
    out += text;
    out.push_back('\0');
}

void writeBytes(std::string& out, const void* bytes, size_t length) {
    // A null pointer or zero length appends nothing.
    if (bytes && length) out.append(static_cast<const char*>(bytes), length);
}

void writeZeros(std::string& out, size_t n) { out.append(n, '\0'); }
