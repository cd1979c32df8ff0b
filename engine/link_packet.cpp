/*
 * Parameter values are written as a tag byte and a payload, and floats can be written as a counted
 * block. The four link messages encode and decode in matching field order. Each Encode starts the
 * header, requires version 3, writes its fields and finishes the packet. Each Decode reads the
 * header, requires the same version, reads the fields in the same order and then checks that no
 * bytes are left.
 */
#include "engine/link_packet.h"

namespace Link {

namespace {

// Wire tags of the value kinds: string and integer are swapped against the in-memory numbers.
uint8_t TagOf(ValueKind kind) {
    // Only these two kinds are remapped. Every other kind is written as its own enum number, so
    // ReadValue's tags 3, 4 and 5 must match Address, Bool and Float.
    switch (kind) {
    case ValueKind::String: return 2;
    case ValueKind::Integer: return 1;
    default: return static_cast<uint8_t>(kind);
    }
}

}  // namespace

void LinkPacket::WriteValue(const Value& value) {
    WriteU8(TagOf(value.kind));
    switch (value.kind) {
    case ValueKind::None: break;
    case ValueKind::String: WriteString(value.text); break;
    case ValueKind::Integer:
    // The value is written as a u32 and read back with ReadI32, so -1 goes out as 0xFFFFFFFF and
    // returns as -1. A Bool is carried the same way in its integer field.
    case ValueKind::Bool: WriteU32(static_cast<uint32_t>(value.integer)); break;
    case ValueKind::Address: WriteU32(value.address.ToU32()); break;
    case ValueKind::Float: WriteFloat(value.number); break;
    }
}

Value LinkPacket::ReadValue() {
    Value value;
    switch (ReadU8()) {
    case 1:
        value.kind = ValueKind::Integer;
        value.integer = ReadI32();
        break;
    case 2:
        value.kind = ValueKind::String;
        value.text = ReadString();
        break;
    case 3:
        value.kind = ValueKind::Address;
        value.address = IPv4Address::FromU32(ReadU32());
        break;
    case 4:
        value.kind = ValueKind::Bool;
        value.integer = ReadI32();
        break;
    case 5:
        value.kind = ValueKind::Float;
        value.number = ReadFloat();
        break;
    // An unknown tag leaves the value at kind None without reading any payload. Any payload bytes
    // after it are then read as the message's next fields.
    default: break;  // 0, or a tag this side does not know: no payload
    }
    return value;
}

void LinkPacket::WriteFloatBlock(const FloatBlock& block) {
    WriteFloat(block.first);
    WriteFloat(block.second);
    WriteVarUInt32(static_cast<uint32_t>(block.list.size()));
    for (float f : block.list) WriteFloat(f);
}

LinkPacket::FloatBlock LinkPacket::ReadFloatBlock() {
    FloatBlock block;
    block.first = ReadFloat();
    block.second = ReadFloat();
    const uint32_t count = ReadVarUInt32();
    // Each float needs four bytes: a count the buffer cannot hold fails before anything is reserved.
    const size_t remaining = buffer_.size() > cursor_ ? buffer_.size() - cursor_ : 0;
    // Take a count of 1,000,000 with 100 bytes left: 4,000,000 > 100, so it throws. The 64-bit
    // product keeps a count like 0x40000000 from wrapping to 0 in 32 bits.
    if (static_cast<uint64_t>(count) * 4 > remaining) throw ::Packet::EndOfData();
    block.list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) block.list.push_back(ReadFloat());
    return block;
}

const std::string& Query::Encode(bool length_prefixed) {
    BeginEncode(length_prefixed);
    RequireVersion(kVersion);
    WriteString(key);
    return Finalise();
}

void Query::Decode() {
    ReadHeader();
    RequireVersion(kVersion);
    key = ReadString();
    // CheckFullyRead rejects a message with trailing bytes, so both sides must agree on the exact
    // field list.
    CheckFullyRead();
}

const std::string& QueryReply::Encode(bool length_prefixed) {
    BeginEncode(length_prefixed);
    RequireVersion(kVersion);
    WriteString(key);
    WriteValue(value);
    return Finalise();
}

void QueryReply::Decode() {
    ReadHeader();
    RequireVersion(kVersion);
    key = ReadString();
    value = ReadValue();
    CheckFullyRead();
}

const std::string& SetParam::Encode(bool length_prefixed) {
    BeginEncode(length_prefixed);
    RequireVersion(kVersion);
    WriteString(key);
    WriteValue(value);
    // The flag follows the value, so SetParam::Decode must read in the same order.
    WriteBool(flag);
    return Finalise();
}

void SetParam::Decode() {
    ReadHeader();
    RequireVersion(kVersion);
    key = ReadString();
    value = ReadValue();
    flag = ReadBool();
    CheckFullyRead();
}

const std::string& Version::Encode(bool length_prefixed) {
    BeginEncode(length_prefixed);
    RequireVersion(kVersion);
    WriteU32(version);
    return Finalise();
}

void Version::Decode() {
    ReadHeader();
    RequireVersion(kVersion);
    // The version number is taken as it comes; nothing here compares it to kClientVersion.
    version = ReadU32();
    CheckFullyRead();
}

}  // namespace Link
