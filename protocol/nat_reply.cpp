/*
 * Encodes and decodes the audio server's reply to the NAT keep-alive. WriteFields and ReadFields
 * must keep the same field order. The rate travels as one byte of kilohertz, produced by RateByte
 * from nat.h, and comes back as a multiple of 1000.
 */
#include "protocol/nat_reply.h"

#include "foundation/log_text.h"
#include "protocol/nat.h"

#include <cstdio>

namespace Packet {

void NatReply::WriteFields() {
    WriteVarUInt64(ID);
    WriteU8(RateByte(Rate));
    WriteU8(Codec);
    WriteString(ASName);
    WriteString(GsName);
    WriteU8(trailing_byte);
}

void NatReply::ReadFields() {
    ID = ReadVarUInt64();
    // Decoding multiplies the byte by 1000, so byte 48 gives 48000 Hz and any sub-kilohertz part
    // is lost on the round trip.
    Rate = ReadU8() * 1000u;
    Codec = ReadU8();
    ASName = ReadString();
    GsName = ReadString();
    trailing_byte = ReadU8();
}

std::string NatReply::Summary() const {
    char text[1024];
    snprintf(text, sizeof text, "NATREPLY ID %llu, Rate %d, Codec %d, ASName %s, GsName %s",
             static_cast<unsigned long long>(ID), static_cast<int>(Rate), static_cast<int>(Codec),
             LogText(ASName).c_str(), LogText(GsName).c_str());
    return text;
}

}  // namespace Packet
