/*
 * Writes and reads the talker records laid out in talker.h through a Fields view of the message. A
 * dictionary change places its long id, as a variable-length integer, between the short id and the
 * level.
 */
#include "protocol/talker.h"

#include "protocol/packet_fields.h"

namespace Packet {

void Talker::Write(Packet& message) const {
    Fields fields(message);
    fields.WriteU8(talker);
    fields.WriteU8(level);
}

void Talker::Read(Packet& message) {
    Fields fields(message);
    talker = fields.ReadU8();
    level = fields.ReadU8();
}

void TalkerDictChange::Write(Packet& message) const {
    Fields fields(message);
    fields.WriteU8(talker);
    fields.WriteVarUInt64(long_id);
    fields.WriteU8(level);
}

void TalkerDictChange::Read(Packet& message) {
    Fields fields(message);
    talker = fields.ReadU8();
    long_id = fields.ReadVarUInt64();
    level = fields.ReadU8();
}

}  // namespace Packet
