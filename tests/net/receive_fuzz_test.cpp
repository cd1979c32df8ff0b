// Malformed, truncated and random datagrams of every class are dropped or handled without harm.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "foundation/hash_host.h"
#include "platform/clock.h"
#include "net/compact_set.h"
#include "net/datagram.h"
#include "tests/net/test_fabric.h"
#include "tests/support/random_bytes.h"

namespace {

using namespace ZELNet;
using zeltest::SeamNetwork;
using zeltest::TestConnection;
using zeltest::Wire;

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
        std::string(40, ' '),          zeltest::RandomBytes(rng, 809),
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
            d = zeltest::RandomBytes(rng, rng() % 4 == 0 ? rng() % 900 : rng() % 40);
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
            d = templates[rng() % templates.size()] + zeltest::RandomBytes(rng, rng() % 30);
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

// The bookkeeping of the data path stays consistent whatever arrives.
void ExpectSoundQueues(const PeerState* p) {
    if (!p) return;
    ASSERT_EQ(p->waiting.size(), p->waiting_set.Count());
    for (const auto& entry : p->waiting) ASSERT_TRUE(p->waiting_set.Contains(entry.first));
    for (const auto& entry : p->sending) ASSERT_TRUE(p->sending_set.Contains(entry.first));
    // Delivery runs as far as it can.
    ASSERT_FALSE(p->waiting_set.Contains(p->recv_seq));
    size_t open = 0;
    for (const MessageRecord& f : p->big_packet) open += f.payload.size();
    ASSERT_LE(open, UDPConnection::kMaxReliableMessage);
    ASSERT_GE(p->free_send_spots, 0);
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

// Genuine traffic both ways mixed with data datagrams and acknowledgement sets that pass their checks
// but carry random classes, numbers, fragments and sets, under stepped maintenance.
TEST_F(ReceiveFuzz, DataPathGarbage) {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock(clock);
    Crypto::HashHostCRC crc;
    const uint8_t dataClasses[] = {kBIGSTART, kBIGCONT, kBIGEND, kPACKET, kUNRELIABLE};
    size_t delivered = 0;

    for (int i = 0; i < 20000; ++i) {
        const bool toA = rng() % 2;
        TestConnection& from = toA ? b : a;
        TestConnection& to = toA ? a : b;
        PeerState* receiver = to.Peer(from.Address());
        switch (rng() % 4) {
            case 0: {  // a genuine message
                const std::string m = zeltest::RandomBytes(rng, rng() % 4 == 0 ? rng() % 3000 : rng() % 100);
                from.SendReliable(m.data(), static_cast<uint32_t>(m.size()), to.Address());
                break;
            }
            case 1:
            case 2: {  // a data datagram sealed with the receiver's secret
                if (!receiver || receiver->shared_secret.empty()) break;
                std::string d = zeltest::RandomBytes(rng, 8 + rng() % 802);
                const size_t n = d.size();
                const int32_t offset = rng() % 8 == 0 ? static_cast<int32_t>(rng() % 65536)
                                                      : static_cast<int32_t>(rng() % 40) - 8;
                WriteU16(&d[n - 7], static_cast<uint16_t>(receiver->recv_seq + offset));
                d[n - 5] = static_cast<char>(rng() % 16 ? receiver->conn_count : rng());
                if (rng() % 10) SealDataDatagram(d, crc, receiver->shared_secret);
                SetHeader(d, dataClasses[rng() % 5]);
                network.Inject(Wire{from.Address(), to.Address(), d});
                break;
            }
            default: {  // an acknowledgement set around what the receiver has in flight
                CompactSet acked;
                const uint16_t base = receiver ? receiver->send_seq : 0;
                for (int r = static_cast<int>(rng() % 4); r > 0; --r) {
                    const uint16_t first = static_cast<uint16_t>(base - rng() % 60);
                    acked.InsertRange(first, static_cast<uint16_t>(first + rng() % 10));
                }
                std::string d = MakeAckSet(acked);
                SetHeader(d, kSEQ);
                network.Inject(Wire{from.Address(), to.Address(), d});
                break;
            }
        }
        network.Run();
        if (i % 8 == 0) {
            clock.AdvanceMs(100);
            a.Maintain();
            b.Maintain();
            network.Run();
        }
        delivered += a.TakeReceived().size() + b.TakeReceived().size();
        ASSERT_NO_FATAL_FAILURE(ExpectSoundPeer(a.Peer(b.Address())));
        ASSERT_NO_FATAL_FAILURE(ExpectSoundPeer(b.Peer(a.Address())));
        ASSERT_NO_FATAL_FAILURE(ExpectSoundQueues(a.Peer(b.Address())));
        ASSERT_NO_FATAL_FAILURE(ExpectSoundQueues(b.Peer(a.Address())));
    }
    EXPECT_GT(delivered, 1000u);

    // Both ends are still fit: after a fresh start a message goes through.
    a.ResetAddress(b.Address());
    network.Run();
    ASSERT_TRUE(a.Peer(b.Address())->connected);
    ASSERT_TRUE(a.SendReliable("after", 5, b.Address()));
    std::vector<MessageRecord> received;
    for (int pass = 0; pass < 50 && received.empty(); ++pass) {
        clock.AdvanceMs(100);
        a.Maintain();
        b.Maintain();
        network.Run();
        received = b.TakeReceived();
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, "after");
}

}  // namespace
