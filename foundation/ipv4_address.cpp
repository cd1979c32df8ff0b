/*
 * Converts between dotted text, host names, host-order and network-order numbers, and the four
 * stored bytes. Parse tries a dotted quad first and falls back to the system resolver; the number
 * conversions put byte a in the top bits.
 */
#include "foundation/ipv4_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <utility>

void IPv4Address::Parse(const char* host) {
    *this = IPv4Address();
    if (!host) return;
    int n[4];
    if (sscanf(host, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) == 4) {
        const IPv4Address parsed(static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2]),
                                 static_cast<uint8_t>(n[3]));
        // The broadcast address is what the parser reports for text it cannot read: treat it as none.
        if (parsed.ToU32() != 0xFFFFFFFFu) *this = parsed;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for stream sockets only avoids getting one result per socket type for the same
    // address.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0 || !results) return;
    // The length check keeps the cast from reading past a short address; only the first result is
    // used.
    if (results->ai_addr && results->ai_addrlen >= sizeof(sockaddr_in)) {
        const auto* found = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
        *this = FromNetworkU32(found->sin_addr.s_addr);
    }
    freeaddrinfo(results);
}

IPv4Address IPv4Address::FromU32(uint32_t value) {
    // 0xC0A80001 gives 192.168.0.1.
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

uint32_t IPv4Address::ToU32() const {
    return uint32_t{a_} << 24 | uint32_t{b_} << 16 | uint32_t{c_} << 8 | uint32_t{d_};
}

IPv4Address IPv4Address::FromNetworkU32(uint32_t value) { return FromU32(ntohl(value)); }

std::string IPv4Address::ToString() const {
    char text[64];
    snprintf(text, sizeof text, "%d.%d.%d.%d", a_, b_, c_, d_);
    return text;
}

void IPv4Address::ReverseBytes() {
    std::swap(a_, d_);
    std::swap(b_, c_);
}

void IPv4Address::WriteBigEndian(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}
