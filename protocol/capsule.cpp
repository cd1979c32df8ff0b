/*
 * Wraps an encoded audio-server packet inside a capsule message and reads it back, with an
 * optional player id written before the inner datagram.
 */
#include "protocol/capsule.h"

namespace Packet {

void Capsule::Wrap(Packet& packet) {
    inner = packet.Encode(false);
    // Example: an inner datagram of 40 bytes whose length value is 32 gives inner_tail 8.
    inner_tail = static_cast<uint32_t>(inner.size()) - packet.GetLength();
}

void Capsule::SetPlayerId(uint64_t id) {
    player_id_ = id;
    has_player_id_ = true;
}

uint8_t Capsule::InnerType() const { return inner.size() < 2 ? 0 : static_cast<uint8_t>(inner[1]); }

void Capsule::WriteFields() {
    WriteBool(has_player_id_);
    if (has_player_id_) WriteVarUInt64(player_id_);
    if (!inner.empty()) WriteString(inner);
    // This runs after inner is written, so the capsule's length value drops the same tail bytes
    // that the wrapped packet's length value leaves out.
    length_ = static_cast<uint32_t>(buffer_.size()) - inner_tail;
}

void Capsule::ReadFields() {
    has_player_id_ = ReadBool();
    // Without a player id the field holds all ones.
    player_id_ = has_player_id_ ? ReadVarUInt64() : ~uint64_t{0};
    inner = ReadString();
}

std::string Capsule::Summary() const {
    std::string text = "CAPSULE packet type: " + std::to_string(InnerType());
    return text + (has_player_id_ ? " Player ID: " + std::to_string(player_id_) : " Player ID unspecified");
}

}  // namespace Packet
