#pragma once
// One complete audio-server datagram wrapped so that it can travel over a channel of the owner's choosing
// instead of the client's UDP socket. Never scrambled; the wrapped packet keeps its own framing.
//
//   [05][0x22][has_player_id][player_id, var 64, when set][inner, string, when not empty]
//
// The length value leaves out the same tail (seed byte, payloads) that the wrapped packet's leaves out.

#include "protocol/audio_server_packet.h"

namespace Packet {

class Capsule : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x22;

    Capsule() : AudioServerPacket(kType, false) {}
    explicit Capsule(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, false) {
        Decode();
    }

    std::string Summary() const override;

    // Encodes the packet unprefixed into inner and notes its tail.
    void Wrap(Packet& packet);

    // player_id when set, all ones otherwise.
    uint64_t PlayerId() const { return has_player_id_ ? player_id_ : ~uint64_t{0}; }
    void SetPlayerId(uint64_t id);
    bool HasPlayerId() const { return has_player_id_; }
    // The wrapped packet's type byte, 0 when inner is shorter than a header.
    uint8_t InnerType() const;

    std::string inner;        // the wrapped packet's datagram
    uint32_t inner_tail = 0;  // its size minus its length value; not a wire field

protected:
    void WriteFields() override;
    void ReadFields() override;

private:
    bool has_player_id_ = false;
    uint64_t player_id_ = ~uint64_t{0};
};

}  // namespace Packet
