// Malformed, truncated and random datagrams of every class are dropped or handled without harm.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "net/compact_set.h"
#include "net/datagram.h"
#include "tests/net/test_fabric.h"

namespace {

using namespace ZELNet;
using zeltest::SeamNetwork;
using zeltest::TestConnection;
using zeltest::Wire;

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Well-formed datagrams of every class, to be cut, stretched and bit-flipped.
std::vector<std::string> Templates(std::mt19937& rng) {
    Crypto::DiffieHellmanHostImpl dh;
    std::string privateKey, publicKey;
    dh.GenerateKeyPair(privateKey, publicKey);
    CompactSet acked;
    acked.InsertRange(0, 9);
    acked.Insert(65535);
    std::vector<std::string> t = {
        MakeHello(kCON, publicKey, 1), MakeHello(kACK, publicKey, 1), " RST",        MakePing(1, 0),
        MakePingAnswer(0),             MakeAckSet(acked),             " DSC",        MakeDisconnectRequest(true),
        MakeZeroByteDatagram(),        MakeWrappedPing(1, 2, WrappedPingRandom()),   std::string(" hello", 6),
        std::string(40, ' '),          RandomBytes(rng, 809),
    };
    const uint8_t classes[] = {kCON, kACK, kRST, kPNG, kPAK, kSEQ, kDISC, kDISCREQ, kCONT, kWRAPPNG, kUNRELIABLE,
                               kPACKET, kBIGSTART};
    for (size_t i = 0; i < t.size(); ++i) SetHeader(t[i], classes[i]);
    // A CON and an ACK inside a wrapped ping's envelope.
    for (uint8_t c : {kCON, kACK}) {
        std::string inner = MakeHello(c, publicKey, 2);
        SetHeader(inner, c);
        std::string wrapped = std::string(" \0\0\x01\x02", 5) + inner;
        SetHeader(wrapped, kWRAPPNG);
        t.push_back(wrapped);
    }
    return t;
}

std::string Mutate(std::mt19937& rng, const std::vector<std::string>& templates) {
    std::string d;
    switch (rng() % 5) {
        case 0: {  // random bytes under a header that passes its check
            d = RandomBytes(rng, rng() % 4 == 0 ? rng() % 900 : rng() % 40);
            if (!d.empty()) SetHeader(d, static_cast<uint8_t>(rng() % 32));
            break;
        }
        case 1: {  // a template cut short
            d = templates[rng() % templates.size()];
            d.resize(rng() % (d.size() + 1));
            if (!d.empty() && rng() % 2) SetHeader(d, static_cast<uint8_t>(static_cast<unsigned char>(d[0]) >> 3));
            break;
        }
        case 2: {  // a template with bytes added
            d = templates[rng() % templates.size()] + RandomBytes(rng, rng() % 30);
            SetHeader(d, static_cast<uint8_t>(static_cast<unsigned char>(d[0]) >> 3));
            break;
        }
        case 3: {  // a template with some bits flipped, check fixed half of the time
            d = templates[rng() % templates.size()];
            for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
                const size_t bit = rng() % (d.size() * 8);
                d[bit / 8] = static_cast<char>(d[bit / 8] ^ (1 << (bit % 8)));
            }
            if (rng() % 2) SetHeader(d, static_cast<uint8_t>(static_cast<unsigned char>(d[0]) >> 3));
            break;
        }
        default:  // untouched
            d = templates[rng() % templates.size()];
            break;
    }
    return d;
}

// The record invariants every handler must keep, whatever arrives.
void ExpectSoundPeer(const PeerState* p) {
    if (!p) return;
    if (p->connected) {
        ASSERT_EQ(p->shared_secret.size(), 16u);
    }
    ASSERT_TRUE(p->own_public_key.empty() || p->own_public_key.size() == 16u);
    ASSERT_EQ(p->own_private_key.size(), p->own_public_key.size());
}

// Two connected ends on a clean network.
class ReceiveFuzz : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(a.Connect(b.Address()));
        network.Run();
        ASSERT_TRUE(a.Peer(b.Address())->connected);
    }

    std::mt19937 rng{424242};
    const std::vector<std::string> templates = Templates(rng);
    SeamNetwork network{9};
    TestConnection a{&network};
    TestConnection b{&network};
};

TEST_F(ReceiveFuzz, MalformedDatagramsOfEveryClass) {
    const sockaddr_in senders[] = {b.Address(), zeltest::Endpoint(0x0A000063, 1), zeltest::Endpoint(0x0A000064, 2)};

    for (int i = 0; i < 60000; ++i) {
        const sockaddr_in& from = senders[rng() % 3];
        TestConnection& to = rng() % 4 ? a : b;
        network.Inject(Wire{from, to.Address(), Mutate(rng, templates)});
        // Delivers it and whatever the connections answer, until the network is quiet.
        network.Run();
        for (const sockaddr_in& s : senders) ASSERT_NO_FATAL_FAILURE(ExpectSoundPeer(a.Peer(s)));
        ASSERT_NO_FATAL_FAILURE(ExpectSoundPeer(b.Peer(a.Address())));
        if (i % 256 == 0) network.strays.clear();
    }
    network.Run();

    // The garbage reached the handlers, not only the classification.
    EXPECT_GT(a.SentOfClass(kACK).size() + b.SentOfClass(kACK).size(), 100u);
    EXPECT_GT(a.SentOfClass(kPNG).size() + b.SentOfClass(kPNG).size(), 50u);
    EXPECT_GT(a.SentOfClass(kRST).size() + b.SentOfClass(kRST).size(), 0u);

    // A is still fit to make new connections.
    TestConnection c(&network);
    ASSERT_TRUE(c.Connect(a.Address()));
    network.Run();
    ASSERT_NE(c.Peer(a.Address()), nullptr);
    EXPECT_TRUE(c.Peer(a.Address())->connected);
    ASSERT_NE(a.Peer(c.Address()), nullptr);
    EXPECT_TRUE(a.Peer(c.Address())->connected);
    EXPECT_EQ(a.Peer(c.Address())->shared_secret, c.Peer(a.Address())->shared_secret);
}

// Every prefix of every template, from a known and from an unknown sender.
TEST_F(ReceiveFuzz, EveryTruncation) {
    const sockaddr_in stranger = zeltest::Endpoint(0x0A000070, 70);
    for (const std::string& t : templates) {
        for (size_t n = 0; n <= t.size(); ++n) {
            for (const sockaddr_in& from : {b.Address(), stranger}) {
                network.Inject(Wire{from, a.Address(), t.substr(0, n)});
                network.Run();
                ASSERT_NO_FATAL_FAILURE(ExpectSoundPeer(a.Peer(from)));
            }
        }
    }
}

}  // namespace
