/*
 * Gives tests a version-5 message whose field layout is whatever the write and read callbacks do.
 * Encode starts the buffer, checks the version, runs write and finalises. Decode reads the header,
 * checks the version, runs read, and then fails if any bytes remain. The using-declarations make
 * the base's protected readers and writers callable from those callbacks.
 */
#pragma once
// A message class for tests: version 5, any type, its fields written and read by test code.

#include "protocol/packet.h"

#include <functional>

namespace wiretest {

class FieldPacket : public Packet::Packet {
public:
    FieldPacket(uint8_t type, bool scramble) : Packet(type, 5, scramble) {}
    FieldPacket(std::string bytes, bool lengthPrefixed, bool scramble)
        : Packet(std::move(bytes), lengthPrefixed, scramble) {}

    std::string Summary() const override { return "FIELDS"; }
    std::string Detail() const override { return " more"; }

    // The version check comes before write, so a wrong version fails with nothing written.
    const std::string& Encode(bool lengthPrefixed) override {
        BeginEncode(lengthPrefixed);
        RequireVersion(5);
        if (write) write(*this);
        return Finalise();
    }
    void Decode() override {
        ReadHeader();
        RequireVersion(5);
        if (read) read(*this);
        CheckFullyRead();
    }

    // Lets a test set a version other than 5 to reach the version check.
    void SetVersion(uint8_t v) { version_ = v; }
    uint32_t Cursor() const { return cursor_; }

    using Packet::ReadBool;
    using Packet::ReadBytes;
    using Packet::ReadFloat;
    using Packet::ReadI16;
    using Packet::ReadI32;
    using Packet::ReadI8;
    using Packet::ReadInto;
    using Packet::ReadString;
    using Packet::ReadU16;
    using Packet::ReadU32;
    using Packet::ReadU64;
    using Packet::ReadU8;
    using Packet::ReadVarUInt32;
    using Packet::ReadVarUInt64;
    using Packet::Skip;
    using Packet::WriteBool;
    using Packet::WriteBytes;
    using Packet::WriteFloat;
    using Packet::WriteI16;
    using Packet::WriteI32;
    using Packet::WriteString;
    using Packet::WriteU16;
    using Packet::WriteU32;
    using Packet::WriteU64;
    using Packet::WriteU8;
    using Packet::WriteVarUInt32;
    using Packet::WriteVarUInt64;
    using Packet::WriteZeros;

    std::function<void(FieldPacket&)> write;
    std::function<void(FieldPacket&)> read;
};

}  // namespace wiretest
