#pragma once
// Whole speakers' frames bundled between audio servers (type 0x2B, never scrambled). The client neither
// sends nor receives it.
//
//   [05][0x2B][a] then for each avatar: [avatar_id, var 64][seq_no, var 32][TalkingVolume][n]
//   [n talk targets][payload, with its peak]

#include "protocol/audio_payload.h"
#include "protocol/audio_server_packet.h"

#include <vector>

namespace Packet {

class InterserverAudio : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x2B;

    class Avatar {
    public:
        Avatar() = default;
        // Reads one record at the message's cursor.
        explicit Avatar(Packet& message);
        // The copy's payload shares the source's arrays (AudioPayload::CopyFrom).
        Avatar(const Avatar& other);
        Avatar(Avatar&&) noexcept = default;
        Avatar& operator=(Avatar&&) noexcept = default;
        Avatar& operator=(const Avatar&) = delete;

        // Appends the record; longer talking sets are cut to 255 entries by the caller's count.
        void Write(Packet& message, uint8_t talking_set_count);

        uint64_t avatar_id = ~uint64_t{0};
        uint8_t TalkingVolume = 0;
        std::vector<uint8_t> talking_set;
        uint16_t seq_no = 0;  // travels as a variable-length 32-bit integer; its low 16 bits are kept
        AudioPayload payload;
    };

    InterserverAudio() : AudioServerPacket(kType, false) {}
    explicit InterserverAudio(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, false) {
        Decode();
    }

    std::string Summary() const override { return "INTERSERVERAUDIO"; }
    std::string Detail() const override;

    std::vector<Avatar> avatars;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
