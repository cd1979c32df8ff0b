#pragma once
// Tells a client to continue with another audio server. Scrambled.
//
//   [05][0x23][id, var 64][ip, var 32][port, 16 bits][audio_port, 16 bits][seed]

#include "foundation/ipv4_address.h"
#include "protocol/audio_server_packet.h"

namespace Packet {

class Redirect : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x23;

    Redirect() : AudioServerPacket(kType, true) {}
    explicit Redirect(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;

    uint64_t id = ~uint64_t{0};  // the player the redirect is for
    IPv4Address ip;              // the new audio server
    uint16_t port = 0;           // printed with ip
    uint16_t audio_port = 0;     // where the client sends

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
