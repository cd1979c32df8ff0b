#pragma once
// The NAT keep-alive: the client registers its address, name, player id and audio capabilities with the
// audio server and keeps its NAT mapping open. Scrambled.
//
//   [05][0x1E][Name, string][ID, var 64][StrMax][StrPref][Codec][Rate / 1000][trailing_string, string][seed]

#include "protocol/audio_server_packet.h"

namespace Packet {

class Nat : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x1E;

    Nat() : AudioServerPacket(kType, true) {}
    explicit Nat(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;

    std::string Name;               // the player's name
    uint64_t ID = ~uint64_t{0};     // the player's server-side id
    uint8_t StrMax = 0;             // most streams the client can receive in one frame
    uint8_t StrPref = 0;            // streams the client prefers
    uint8_t Codec = 0;              // the client's codec id
    uint32_t Rate = 0;              // Hz; travels in whole kilohertz, low 8 bits
    std::string trailing_string;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

// Rates travel as one byte of whole kilohertz.
uint8_t RateByte(uint32_t rate);

}  // namespace Packet
