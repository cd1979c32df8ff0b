/*
 * Reads and writes bundles of avatar records, each holding an id, a sequence number, a volume,
 * talk targets and a payload with its peak. WriteFields caps the avatar list and each talking set
 * at 255 through ListCount. ReadFields appends one Avatar per counted record, and each Avatar
 * reads itself straight from the message cursor.
 */
#include "protocol/interserver_audio.h"

#include "protocol/packet_fields.h"

namespace Packet {

namespace {
constexpr const char* kTag = "Packet::InterserverAudio::Encode";
}

InterserverAudio::Avatar::Avatar(Packet& message) {
    Fields fields(message);
    avatar_id = fields.ReadVarUInt64();
    // The upper 16 bits of the decoded value are dropped.
    seq_no = static_cast<uint16_t>(fields.ReadVarUInt32());
    TalkingVolume = fields.ReadU8();
    for (uint8_t n = fields.ReadU8(); n > 0; --n) talking_set.push_back(fields.ReadU8());
    AudioPayload::Read(message, payload, true);
}

InterserverAudio::Avatar::Avatar(const Avatar& other)
    : avatar_id(other.avatar_id),
      TalkingVolume(other.TalkingVolume),
      talking_set(other.talking_set),
      seq_no(other.seq_no) {
    // Only the payload needs CopyFrom, which shares its arrays; the other fields are copied member
    // by member above.
    payload.CopyFrom(other.payload);
}

void InterserverAudio::Avatar::Write(Packet& message, uint8_t talking_set_count) {
    Fields fields(message);
    fields.WriteVarUInt64(avatar_id);
    fields.WriteVarUInt32(seq_no);
    fields.WriteU8(TalkingVolume);
    fields.WriteU8(talking_set_count);
    // Only the first talking_set_count ids are written, matching the count byte just before them.
    fields.WriteBytes(talking_set.data(), talking_set_count);
    AudioPayload::Write(message, payload, true);
}

void InterserverAudio::WriteFields() {
    const uint8_t a = ListCount(avatars.size(), kTag, "avatars");
    WriteU8(a);
    // Each avatar is written with its own capped talking-set count, and avatars past the first 255
    // are left out.
    for (size_t i = 0; i < a; ++i) {
        avatars[i].Write(*this, ListCount(avatars[i].talking_set.size(), kTag, "talking_set"));
    }
}

void InterserverAudio::ReadFields() {
    // Decoded avatars are appended after any already in the list.
    for (uint8_t a = ReadU8(); a > 0; --a) avatars.emplace_back(*this);
}

std::string InterserverAudio::Detail() const {
    std::string text;
    for (const Avatar& avatar : avatars) {
        text += "INTERSERVERAUDIO  =>Avatar " + std::to_string(avatar.avatar_id) +
                ", TalkingVolume: " + std::to_string(avatar.TalkingVolume) + " , Codec " +
                std::to_string(avatar.payload.codec_id) + "\nINTERSERVERAUDIO   ->Talking set {" +
                IdSetText(avatar.talking_set) + "}\n";
    }
    return text;
}

}  // namespace Packet
