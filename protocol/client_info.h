#pragma once
// Tells the audio server the voice font the player now uses. Scrambled.
//
//   [05][0x31][PrivID, 32 bits][player_id, var 64][voice_font, 32 bits][seed]

#include "protocol/audio_server_packet.h"

namespace Packet {

class ClientInfo : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x31;
    static constexpr uint32_t kCustomVoiceFont = 0xFFFFFFFF;

    ClientInfo() : AudioServerPacket(kType, true) {}
    explicit ClientInfo(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;

    uint64_t player_id = ~uint64_t{0};
    uint32_t PrivID = 0;      // a further identifier of the player, carried for the server
    uint32_t voice_font = 0;  // a preset index, or kCustomVoiceFont for custom factors

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
