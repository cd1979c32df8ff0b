#pragma once
// The server side's question that leads to a redirect; the client builds and reads none. Scrambled.
//
//   [05][0x26][ip, 32 bits][playerid, var 64][port, 16 bits][seed]

#include "foundation/ipv4_address.h"
#include "protocol/audio_server_packet.h"

namespace Packet {

class RedirectQuery : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x26;

    RedirectQuery() : AudioServerPacket(kType, true) {}
    explicit RedirectQuery(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;

    IPv4Address ip;
    uint16_t port = 0;
    uint64_t playerid = ~uint64_t{0};

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
