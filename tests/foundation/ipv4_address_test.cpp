#include "foundation/ipv4_address.h"
#include "foundation/ipv4_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(IPv4Address, ParseVectors) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A label of more than 63 characters is refused by the resolver without asking any name server.
    // (Appended rather than concatenated: GCC 12 misreads string + literal as out of bounds at -O2.)
    std::string unresolvable(70, 'q');
    unresolvable += ".invalid";
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "0.0.0.0"},
        {"256.1.1.1", "0.1.1.1"},  // the low 8 bits of each number
        {"1.2.3.260", "1.2.3.4"},
        {"192.168.000.010", "192.168.0.10"},  // decimal, not octal
        {"10.0.0.1:5000", "10.0.0.1"},        // only the beginning has to be a dotted quad
        {"localhost", "127.0.0.1"},
        {unresolvable.c_str(), "0.0.0.0"},
        {nullptr, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(IPv4Address(c.text).ToString(), c.expected);
    }
}

TEST(IPv4Address, ParseReplacesAnEarlierValue) {
    IPv4Address address(1, 2, 3, 4);
    // The failing text resets the value to zero rather than keeping 1.2.3.4.
    address.Parse("255.255.255.255");
    EXPECT_EQ(address, IPv4Address());
    address.Parse("9.8.7.6");
    EXPECT_EQ(address, IPv4Address(9, 8, 7, 6));
}

TEST(IPv4Address, TextAndNumberForms) {
    EXPECT_EQ(IPv4Address(192, 168, 0, 10).ToString(), "192.168.0.10");
    EXPECT_EQ(IPv4Address().ToString(), "0.0.0.0");
    EXPECT_EQ(IPv4Address(255, 0, 9, 99).ToString(), "255.0.9.99");

    // FromU32 takes a host-order number whose top byte is the first octet: 0xC0A8000A is C0 A8 00
    // 0A, which is 192.168.0.10.
    const IPv4Address address = IPv4Address::FromU32(0xC0A8000Au);
    EXPECT_EQ(address, IPv4Address(192, 168, 0, 10));
    EXPECT_EQ(address.ToU32(), 0xC0A8000Au);
    // FromNetworkU32 takes the number in network order, so htonl is undone.
    EXPECT_EQ(IPv4Address::FromNetworkU32(htonl(0x7F000001u)), IPv4Address(127, 0, 0, 1));

    IPv4Address reversed(1, 2, 3, 4);
    reversed.ReverseBytes();
    EXPECT_EQ(reversed, IPv4Address(4, 3, 2, 1));

    uint8_t bytes[4];
    // The most significant byte goes first.
    IPv4Address::WriteBigEndian(0x0A0B0C0Du, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST(IPv4Address, OrderIsByteWiseLikeTheHostOrderNumber) {
    const std::vector<IPv4Address> sorted = {
        IPv4Address(0, 0, 0, 0),   IPv4Address(9, 255, 255, 255), IPv4Address(10, 0, 0, 1),
        IPv4Address(10, 0, 0, 2),  IPv4Address(10, 0, 1, 0),     IPv4Address(128, 0, 0, 0),
        IPv4Address(255, 0, 0, 0),
    };
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_LT(sorted[i], sorted[i + 1]) << i;
        EXPECT_LT(sorted[i].ToU32(), sorted[i + 1].ToU32()) << i;
        EXPECT_FALSE(sorted[i + 1] < sorted[i]) << i;
    }
}

TEST(IPv4Endpoint, OrderedByAddressThenPort) {
    const IPv4Address a(10, 0, 0, 1);
    const IPv4Address b(10, 0, 0, 2);
    EXPECT_LT((IPv4Endpoint{a, 999}), (IPv4Endpoint{a, 1000}));
    // The address decides before the port, so a higher port on a lower address still sorts first.
    EXPECT_LT((IPv4Endpoint{a, 65535}), (IPv4Endpoint{b, 1}));
    EXPECT_FALSE((IPv4Endpoint{b, 1}) < (IPv4Endpoint{a, 65535}));
    EXPECT_EQ((IPv4Endpoint{a, 5}), (IPv4Endpoint{a, 5}));
    EXPECT_NE((IPv4Endpoint{a, 5}), (IPv4Endpoint{b, 5}));
    EXPECT_EQ(IPv4Endpoint{}, (IPv4Endpoint{IPv4Address(), 0}));

    std::vector<IPv4Endpoint> endpoints = {{b, 1}, {a, 1000}, {a, 65535}, {a, 999}};
    // std::sort relies only on operator<, which is checked above.
    std::sort(endpoints.begin(), endpoints.end());
    EXPECT_EQ(endpoints, (std::vector<IPv4Endpoint>{{a, 999}, {a, 1000}, {a, 65535}, {b, 1}}));
}

TEST(IPv4Endpoint, SocketAddressRoundTrip) {
    const IPv4Endpoint endpoint{IPv4Address(192, 168, 1, 20), 40000};
    // The port is stored in network order and the address bytes in octet order, with sin_zero all
    // zeros.
    const sockaddr_in socketAddress = endpoint.ToSockAddr();
    EXPECT_EQ(socketAddress.sin_family, AF_INET);
    EXPECT_EQ(socketAddress.sin_port, htons(40000));
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&socketAddress.sin_addr);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 4), (std::vector<uint8_t>{192, 168, 1, 20}));
    const uint8_t zeros[8] = {};
    EXPECT_EQ(memcmp(socketAddress.sin_zero, zeros, 8), 0);
    // Converting back gives an equal endpoint.
    EXPECT_EQ(IPv4Endpoint::FromSockAddr(socketAddress), endpoint);
}

}  // namespace
