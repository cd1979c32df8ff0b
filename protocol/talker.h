#pragma once
// The talker records of positional and mono audio: who is talking and how loud, by talker-dictionary short
// id, and the dictionary changes that name the player behind a short id.
//
//   Talker:           [talker][level]
//   TalkerDictChange: [talker][long_id, var 64][level]

#include "protocol/packet.h"

#include <cstdint>

namespace Packet {

class Talker {
public:
    Talker() = default;
    Talker(const Talker&) = default;
    Talker& operator=(const Talker&) = default;
    virtual ~Talker() = default;

    // Appends the record to the message.
    virtual void Write(Packet& message) const;
    // Reads the record at the message's cursor.
    virtual void Read(Packet& message);

    uint64_t long_id = ~uint64_t{0};  // the player; travels only in a dictionary change
    uint8_t level = 0;
    uint8_t talker = 0;  // short id: bits 0-6 the dictionary index, bit 7 the entry's generation bit
};

class TalkerDictChange : public Talker {
public:
    void Write(Packet& message) const override;
    void Read(Packet& message) override;
};

}  // namespace Packet
