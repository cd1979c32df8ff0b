#pragma once
// Byte serialiser of the room token and room GUID: big-endian integers, 7-bit variable-length integers,
// length-prefixed and NUL-terminated strings. Byte strings are std::string and may hold zero bytes.

#include <cstddef>
#include <cstdint>
#include <string>

// Plain exception classes thrown by value; a handler for BB_Exception catches all three.
class BB_Exception {
public:
    explicit BB_Exception(std::string detailText = {}) : BB_Exception("General Exception", std::move(detailText)) {}

    std::string what;
    std::string detail;

protected:
    BB_Exception(std::string whatText, std::string detailText)
        : what(std::move(whatText)), detail(std::move(detailText)) {}
};

class BB_EndOfData : public BB_Exception {
public:
    explicit BB_EndOfData(std::string detailText = {}) : BB_Exception("End of data", std::move(detailText)) {}
};

class BB_InvalidData : public BB_Exception {
public:
    explicit BB_InvalidData(std::string detailText = {}) : BB_Exception("Invalid data", std::move(detailText)) {}
};

// Reads values from its own copy of a byte string. A read that runs past the end throws BB_EndOfData;
// fixed-size reads then leave the cursor unmoved, while a partly read variable-length integer or
// NUL-terminated string stays consumed.
class BBReader {
public:
    BBReader() = default;
    BBReader(const void* bytes, size_t length);
    explicit BBReader(std::string bytes);

    void clear();

    uint8_t readU8();
    int8_t readI8();
    bool readBool();
    uint16_t readU16();
    int16_t readI16();
    uint32_t readU32();
    uint64_t readU64();
    float readFloat();
    // Over-long forms keep the low 32 (or 64) bits of their value.
    uint32_t readVarUInt32();
    uint64_t readVarUInt64();
    std::string readLengthPrefixedString();
    std::string readNullTerminatedString();
    void readBytes(void* destination, uint32_t n);
    void skip(uint32_t n);

    const std::string& data() const { return data_; }
    uint32_t cursor() const { return cursor_; }

private:
    // Throws BB_EndOfData unless n bytes remain after the cursor.
    void require(uint64_t n) const;
    uint8_t nextByte();
    template <typename T>
    T readVarUInt();

    std::string data_;
    uint32_t cursor_ = 0;
};

void writeU8(std::string& out, uint8_t value);
void writeI8(std::string& out, int8_t value);
void writeBool(std::string& out, bool value);
void writeU16(std::string& out, uint16_t value);
void writeI16(std::string& out, int16_t value);
void writeU32(std::string& out, uint32_t value);
void writeI32(std::string& out, int32_t value);
void writeU64(std::string& out, uint64_t value);
void writeFloat(std::string& out, float value);
void writeVarUInt32(std::string& out, uint32_t value);
void writeVarUInt64(std::string& out, uint64_t value);
void writeLengthPrefixedString(std::string& out, const std::string& text);
// Throws BB_InvalidData, leaving out unchanged, when text contains a zero byte.
void writeNullTerminatedString(std::string& out, const std::string& text);
void writeBytes(std::string& out, const void* bytes, size_t length);
void writeZeros(std::string& out, size_t n);
