/*
 * Holds the encode and decode machinery shared by every message. BeginEncode starts the buffer
 * with the version and type, and the subclass appends its fields. Finalise then either puts a
 * little-endian length in front or scrambles the unprefixed bytes with a seed. Decoding calls
 * ReadHeader, which skips any prefix, reads version and type and unscrambles. The readers then
 * take bytes at cursor_, each checking through Require first, so a short datagram throws
 * EndOfData. Multi-byte integers are read most significant byte first.
 */
#include "protocol/packet.h"

#include "foundation/byte_buffer.h"
#include "protocol/scrambler.h"

#include <bit>
#include <cstring>

namespace Packet {

namespace {
constexpr size_t kPrefixBytes = 2;
}

// The two-byte length prefix shifts the header, so the type sits at index 3 instead of 1.
uint8_t Packet::PeekType(std::string_view bytes, bool length_prefixed) {
    const size_t index = length_prefixed ? 3 : 1;
    return bytes.size() > index ? static_cast<uint8_t>(bytes[index]) : 0;
}

uint8_t Packet::PeekVersion(std::string_view bytes, bool length_prefixed) {
    const size_t index = length_prefixed ? 2 : 0;
    return bytes.size() > index ? static_cast<uint8_t>(bytes[index]) : 0;
}

// length_ is reset to 0 so that Finalise recomputes it unless the message class sets it.
void Packet::BeginEncode(bool length_prefixed) {
    lengthPrefixed_ = length_prefixed;
    length_ = 0;
    cursor_ = 0;
    buffer_.clear();
    buffer_.reserve(kEncodeReserve);
    buffer_.push_back(static_cast<char>(version_));
    buffer_.push_back(static_cast<char>(type_));
}

const std::string& Packet::Finalise() {
    // The length counts version, type and fields but not the prefix. For example, a 10-byte body
    // gives prefix bytes 0x0A 0x00; only the low 16 bits are written.
    if (length_ == 0) length_ = static_cast<uint32_t>(buffer_.size());
    if (lengthPrefixed_) {
        const char prefix[kPrefixBytes] = {static_cast<char>(length_ & 0xFF), static_cast<char>(length_ >> 8 & 0xFF)};
        buffer_.insert(0, prefix, kPrefixBytes);
    } else if (scramble_) {
        // A seed set through UseSeed takes precedence over a random one.
        Scramble(buffer_, fixedSeed_ ? *fixedSeed_ : RandomSeed());
    }
    return buffer_;
}

void Packet::ReadHeader() {
    cursor_ = lengthPrefixed_ ? kPrefixBytes : 0;
    version_ = ReadU8();
    type_ = ReadU8();
    // Version and type are read before Unscramble runs, so only the reads after the header see its
    // result.
    if (!lengthPrefixed_ && scramble_) Unscramble(buffer_);
}

void Packet::RequireVersion(uint8_t protocolVersion) const {
    if (version_ != protocolVersion) throw UnsupportedVersion();
}

void Packet::CheckFullyRead() const {
    if (cursor_ != buffer_.size()) throw ExtraData();
}

void Packet::WriteU8(uint8_t value) { writeU8(buffer_, value); }
void Packet::WriteBool(bool value) { writeBool(buffer_, value); }
void Packet::WriteU16(uint16_t value) { writeU16(buffer_, value); }
void Packet::WriteI16(int16_t value) { writeI16(buffer_, value); }
void Packet::WriteU32(uint32_t value) { writeU32(buffer_, value); }
void Packet::WriteI32(int32_t value) { writeI32(buffer_, value); }
void Packet::WriteU64(uint64_t value) { writeU64(buffer_, value); }
void Packet::WriteVarUInt32(uint32_t value) { writeVarUInt32(buffer_, value); }
void Packet::WriteVarUInt64(uint64_t value) { writeVarUInt64(buffer_, value); }
void Packet::WriteFloat(float value) { writeFloat(buffer_, value); }

void Packet::WriteString(std::string_view bytes) {
    writeVarUInt32(buffer_, static_cast<uint32_t>(bytes.size()));
    buffer_.append(bytes);
}

void Packet::WriteZeros(size_t n) { writeZeros(buffer_, n); }
void Packet::WriteBytes(const void* bytes, size_t n) { writeBytes(buffer_, bytes, n); }

void Packet::Require(uint64_t n) const {
    // A cursor at or past the end counts as zero remaining bytes, and the 64-bit n lets callers
    // pass any 32-bit length without overflow.
    const uint64_t remaining = cursor_ < buffer_.size() ? buffer_.size() - cursor_ : 0;
    if (n > remaining) throw EndOfData();
}

uint8_t Packet::NextByte() {
    Require(1);
    return static_cast<uint8_t>(buffer_[cursor_++]);
}

uint8_t Packet::ReadU8() { return NextByte(); }
int8_t Packet::ReadI8() { return static_cast<int8_t>(NextByte()); }
bool Packet::ReadBool() { return NextByte() != 0; }

uint16_t Packet::ReadU16() {
    Require(2);
    // The high byte is read in its own statement because the operands of | have no fixed
    // evaluation order. For example, bytes 0x01 0x02 give 258.
    const uint16_t high = NextByte();
    return static_cast<uint16_t>(high << 8 | NextByte());
}

int16_t Packet::ReadI16() { return static_cast<int16_t>(ReadU16()); }

uint32_t Packet::ReadU32() {
    Require(4);
    uint32_t value = 0;
    // Each byte shifts the earlier ones up, so the first byte read ends up most significant.
    for (int i = 0; i < 4; ++i) value = value << 8 | NextByte();
    return value;
}

int32_t Packet::ReadI32() { return static_cast<int32_t>(ReadU32()); }

uint64_t Packet::ReadU64() {
    Require(8);
    const uint64_t high = ReadU32();
    return high << 32 | ReadU32();
}

template <typename T>
T Packet::ReadVarUInt() {
    T value = 0;
    uint8_t byte = 0;
    do {
        byte = NextByte();
        value = static_cast<T>(value << 7 | (byte & 0x7F));
    } while (byte & 0x80);
    return value;
}

uint32_t Packet::ReadVarUInt32() { return ReadVarUInt<uint32_t>(); }
uint64_t Packet::ReadVarUInt64() { return ReadVarUInt<uint64_t>(); }

// The 32 bits read big-endian are reinterpreted as a float, not converted.
float Packet::ReadFloat() { return std::bit_cast<float>(ReadU32()); }

std::string Packet::ReadString() {
    const uint32_t n = ReadVarUInt32();
    // The length read off the wire is checked before substr allocates anything.
    Require(n);
    std::string bytes = buffer_.substr(cursor_, n);
    cursor_ += n;
    return bytes;
}

std::vector<uint8_t> Packet::ReadBytes(uint32_t n) {
    Require(n);
    const auto* first = reinterpret_cast<const uint8_t*>(buffer_.data()) + cursor_;
    std::vector<uint8_t> bytes(first, first + n);
    cursor_ += n;
    return bytes;
}

void Packet::ReadInto(void* destination, uint32_t n) {
    Require(n);
    // When n is zero, memcpy is skipped, so a null destination is never passed to it.
    if (n) std::memcpy(destination, buffer_.data() + cursor_, n);
    cursor_ += n;
}

void Packet::Skip(uint32_t n) {
    Require(n);
    cursor_ += n;
}

}  // namespace Packet
