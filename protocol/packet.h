#pragma once
// The base of every message exchanged with room managers, room servers, audio servers and the companion
// application.
//
// A message class adds its fields and type id and implements Encode and Decode on these templates:
//
//     const std::string& Encode(bool length_prefixed) override {
//         BeginEncode(length_prefixed);
//         RequireVersion(kVersion);           // throws UnsupportedVersion
//         WriteU16(field); ...
//         return Finalise();
//     }
//     void Decode() override {
//         ReadHeader();
//         RequireVersion(kVersion);
//         field = ReadU16(); ...
//         CheckFullyRead();                   // throws ExtraData
//     }
//
// Integers travel most significant byte first. Unprefixed datagrams are [version][type][fields][seed] with
// the fields scrambled (types that turn scrambling off omit the seed); prefixed ones are
// [length, little-endian 16 bits][version][type][fields], never scrambled.
//
// Readers throw EndOfData when the bytes they need are not there; nothing is allocated from a length read
// off the wire before that check. A packet is a plain value used by one thread at a time.

#include "protocol/packet_exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Packet {

class Packet {
public:
    static constexpr size_t kEncodeReserve = 10240;

    virtual ~Packet() = default;

    // The message's fields in one line (a few at most).
    virtual std::string Summary() const = 0;
    // Further text; empty for most messages.
    virtual std::string Detail() const = 0;
    // Summary followed directly by Detail.
    virtual std::string ToString() const { return Summary() + Detail(); }
    // Builds the message's bytes from its fields; can be called again.
    virtual const std::string& Encode(bool length_prefixed) = 0;
    // Parses buffer into the fields; run once, by the constructor from received bytes.
    virtual void Decode() = 0;
    virtual void BeginEncode(bool length_prefixed);
    virtual void ReadHeader();

    uint8_t GetType() const { return type_; }
    uint8_t GetVersion() const { return version_; }
    const std::string& GetBuffer() const { return buffer_; }
    // The length value of the last encoding: what a length prefix carries.
    uint32_t GetLength() const { return length_; }

    // The type byte of a raw datagram, 0 when it is too short.
    static uint8_t PeekType(std::string_view bytes, bool length_prefixed);
    // The version byte of a raw datagram, 0 when it is too short.
    static uint8_t PeekVersion(std::string_view bytes, bool length_prefixed);

    // Scramble every following encoding with this seed instead of a random one.
    void UseSeed(uint8_t seed) { fixedSeed_ = seed; }

protected:
    // Records written and read inside a message (audio payloads, streams, talkers) reach the field codecs
    // through it.
    friend class Fields;

    Packet() = default;
    // A message to be filled and sent.
    Packet(uint8_t type, uint8_t version, bool scramble) : type_(type), version_(version), scramble_(scramble) {}
    // A received message; the header gives type and version when it is decoded.
    Packet(std::string bytes, bool length_prefixed, bool scramble)
        : lengthPrefixed_(length_prefixed), buffer_(std::move(bytes)), scramble_(scramble) {}
    Packet(const Packet&) = default;
    Packet& operator=(const Packet&) = default;

    // Throws UnsupportedVersion unless the packet's version is the given one.
    void RequireVersion(uint8_t protocolVersion) const;

    void WriteU8(uint8_t value);
    void WriteBool(bool value);
    void WriteU16(uint16_t value);
    void WriteI16(int16_t value);
    void WriteU32(uint32_t value);
    void WriteI32(int32_t value);
    void WriteU64(uint64_t value);
    void WriteVarUInt32(uint32_t value);
    void WriteVarUInt64(uint64_t value);
    void WriteFloat(float value);
    void WriteString(std::string_view bytes);
    void WriteZeros(size_t n);
    void WriteBytes(const void* bytes, size_t n);

    uint8_t ReadU8();
    int8_t ReadI8();
    bool ReadBool();
    uint16_t ReadU16();
    int16_t ReadI16();
    uint32_t ReadU32();
    int32_t ReadI32();
    uint64_t ReadU64();
    // Groups are not limited in number; bits shifted past the width are lost.
    uint32_t ReadVarUInt32();
    uint64_t ReadVarUInt64();
    float ReadFloat();
    std::string ReadString();
    std::vector<uint8_t> ReadBytes(uint32_t n);
    void ReadInto(void* destination, uint32_t n);
    void Skip(uint32_t n);

    // Completes an encoding: the length prefix, or the scrambling and its seed.
    const std::string& Finalise();
    // Throws ExtraData unless every byte was read.
    void CheckFullyRead() const;

    uint8_t type_ = 0;
    uint8_t version_ = 0;
    bool lengthPrefixed_ = false;
    uint32_t length_ = 0;  // the prefix's value; Finalise fills it when a class leaves it 0
    std::string buffer_;
    uint32_t cursor_ = 0;
    bool scramble_ = true;

private:
    // Throws EndOfData unless n bytes remain after the cursor.
    void Require(uint64_t n) const;
    uint8_t NextByte();
    template <typename T>
    T ReadVarUInt();

    std::optional<uint8_t> fixedSeed_;
};

}  // namespace Packet
