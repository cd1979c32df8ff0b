#pragma once
// The audio server's answer to a NAT keep-alive. Scrambled.
//
//   [05][0x1F][ID, var 64][Rate / 1000][Codec][ASName, string][GsName, string][trailing_byte][seed]

#include "protocol/audio_server_packet.h"

namespace Packet {

class NatReply : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x1F;

    NatReply() : AudioServerPacket(kType, true) {}
    explicit NatReply(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;

    uint64_t ID = ~uint64_t{0};  // the player the reply is for
    uint32_t Rate = 0;           // Hz the server uses for this client
    uint8_t Codec = 0;           // codec id the server uses for this client
    std::string ASName;          // the audio server's name
    std::string GsName;          // the game server it is connected to; empty when none
    uint8_t trailing_byte = 0;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
