#pragma once
// An IPv4 host address: the four bytes of the dotted text a.b.c.d, in that order (network byte order).
// 0.0.0.0 also stands for "no address" after a failed parse or resolution.

#include <compare>
#include <cstdint>
#include <string>

class IPv4Address {
public:
    IPv4Address() = default;
    IPv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : a_(a), b_(b), c_(c), d_(d) {}
    explicit IPv4Address(const char* host) { Parse(host); }

    // A dotted quad ("%d.%d.%d.%d", the low 8 bits of each number; 255.255.255.255 gives 0.0.0.0), else the
    // first IPv4 address the name resolves to, else 0.0.0.0.
    void Parse(const char* host);

    // From and to a host-order value, a in bits 31-24.
    static IPv4Address FromU32(uint32_t value);
    uint32_t ToU32() const;
    // From a network-order value, as found in a socket address.
    static IPv4Address FromNetworkU32(uint32_t value);

    // "%d.%d.%d.%d", no leading zeros.
    std::string ToString() const;

    // Reverses the four bytes in place.
    void ReverseBytes();
    // Writes a host-order value as four big-endian bytes.
    static void WriteBigEndian(uint32_t value, uint8_t* out);

    uint8_t a() const { return a_; }
    uint8_t b() const { return b_; }
    uint8_t c() const { return c_; }
    uint8_t d() const { return d_; }

    // Byte-wise from a to d, the order of ToU32.
    friend auto operator<=>(const IPv4Address&, const IPv4Address&) = default;

private:
    uint8_t a_ = 0;
    uint8_t b_ = 0;
    uint8_t c_ = 0;
    uint8_t d_ = 0;
};
