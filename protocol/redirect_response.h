#pragma once
// The server side's answer that carries a whole redirect; the client builds and reads none. Scrambled.
//
//   [05][0x27][ip, 32 bits][port, 16 bits][the redirect's own datagram, as a string][seed]

#include "foundation/ipv4_address.h"
#include "protocol/audio_server_packet.h"
#include "protocol/redirect.h"

namespace Packet {

class RedirectResponse : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x27;

    RedirectResponse() : AudioServerPacket(kType, true) {}
    // A damaged embedded redirect fails the whole response.
    explicit RedirectResponse(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override;

    IPv4Address ip;
    uint16_t port = 0;
    Redirect redirect;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
