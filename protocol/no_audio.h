#pragma once
// Sent by a speaker on a few frames without voice: who it is, its talk targets, its frame counter and its
// talker-dictionary report. Scrambled; no payload.
//
//   [05][0x02, or 0x39 with talking flags][client_id, var 64][n][n talk targets][seq_no, 16 bits]
//   [talking-flag word, type 0x39 only][seed]

#include "protocol/audio_server_packet.h"

#include <vector>

namespace Packet {

class NoAudio : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x02;
    static constexpr uint8_t kTypeWithFlags = 0x39;

    NoAudio() : AudioServerPacket(kType, true) {}
    explicit NoAudio(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;
    std::string Detail() const override;

    uint64_t client_id = ~uint64_t{0};  // the sender's server-side player id
    std::vector<uint8_t> talking_set;
    uint16_t seq_no = 0;
    bool using_talking_flags = false;
    uint8_t dictionary_sequence = 0;
    bool dictionary_revert_request = false;

protected:
    void SelectType() override { type_ = using_talking_flags ? kTypeWithFlags : kType; }
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
