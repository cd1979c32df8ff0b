/*
 * Writes and reads the NAT message fields in one fixed order, with the rate carried in a single
 * byte as whole kilohertz.
 */
#include "protocol/nat.h"

#include "foundation/log_text.h"

#include <cstdio>

namespace Packet {

// Example: 16000 gives 16 and 22050 gives 22, so the rate is rounded down to a multiple of 1000;
// values of 256000 and above wrap in the byte.
uint8_t RateByte(uint32_t rate) { return static_cast<uint8_t>(rate / 1000); }

void Nat::WriteFields() {
    WriteString(Name);
    WriteVarUInt64(ID);
    WriteU8(StrMax);
    WriteU8(StrPref);
    WriteU8(Codec);
    WriteU8(RateByte(Rate));
    WriteString(trailing_string);
}

void Nat::ReadFields() {
    Name = ReadString();
    ID = ReadVarUInt64();
    StrMax = ReadU8();
    StrPref = ReadU8();
    Codec = ReadU8();
    // A byte of 22 reads back as 22000.
    Rate = ReadU8() * 1000u;
    trailing_string = ReadString();
}

std::string Nat::Summary() const {
    char text[1024];
    snprintf(text, sizeof text, "NAT Name %s, ID %llu, StrMax %d, StrPref %d, Codec %d, Rate %d",
             LogText(Name).c_str(), static_cast<unsigned long long>(ID), static_cast<int>(StrMax),
             static_cast<int>(StrPref), static_cast<int>(Codec), static_cast<int>(Rate));
    return text;
}

}  // namespace Packet
