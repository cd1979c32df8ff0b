#pragma once
// The field codecs of a message, for records that write and read themselves inside it (audio payloads,
// streams, talkers, avatars). Writers append to the message's buffer, readers take bytes at its cursor and
// throw the packet base's EndOfData.

#include "protocol/packet.h"

namespace Packet {

class Fields {
public:
    explicit Fields(Packet& message) : message_(message) {}

    void WriteU8(uint8_t value) { message_.WriteU8(value); }
    void WriteU16(uint16_t value) { message_.WriteU16(value); }
    void WriteVarUInt32(uint32_t value) { message_.WriteVarUInt32(value); }
    void WriteVarUInt64(uint64_t value) { message_.WriteVarUInt64(value); }
    void WriteFloat(float value) { message_.WriteFloat(value); }
    void WriteBytes(const void* bytes, size_t n) { message_.WriteBytes(bytes, n); }

    uint8_t ReadU8() { return message_.ReadU8(); }
    uint16_t ReadU16() { return message_.ReadU16(); }
    uint32_t ReadVarUInt32() { return message_.ReadVarUInt32(); }
    uint64_t ReadVarUInt64() { return message_.ReadVarUInt64(); }
    float ReadFloat() { return message_.ReadFloat(); }
    std::vector<uint8_t> ReadBytes(uint32_t n) { return message_.ReadBytes(n); }

private:
    Packet& message_;
};

}  // namespace Packet
