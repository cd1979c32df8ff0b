// Copies of the opening handshake arriving long after it, while reliable data flows both ways over a lossy,
// duplicating, reordering network: the server answers a copy of the CON again and nothing else changes, so
// every message still arrives once and in order. A CON with a new public value (the peer restarted) still
// starts a new connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "net/datagram.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::SteppedPair;
using zeltest::Wire;

class HandshakeReplay : public SteppedPair {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect()); }

    static std::string Message(int direction, int i) {
        return std::string(1 + (i * 37) % (i % 10 == 0 ? 1900 : 300), static_cast<char>('a' + direction)) +
               std::to_string(i);
    }
};

TEST_F(HandshakeReplay, LateCopiesOfTheOpeningHandshakeChangeNothing) {
    const std::vector<Wire> cons = a.SentOfClass(kCON);
    const std::vector<Wire> acks = b.SentOfClass(kACK);
    ASSERT_EQ(cons.size(), 1u);
    ASSERT_EQ(acks.size(), 1u);
    PeerState& pa = PeerOfA();
    PeerState& pb = PeerOfB();
    const uint8_t counter = pb.conn_count;
    const std::string secret = pb.shared_secret;

    network.faults.drop = 0.2;
    network.faults.duplicate = 0.1;
    network.faults.reorder = 0.3;
    std::vector<std::string> sent[2], received[2];
    int replays = 0, replaysWithDataPending = 0;
    for (int pass = 0;; ++pass) {
        ASSERT_LT(pass, 2000) << "not everything arrived";
        if (pass < 200) {
            for (int k = 0; k < 2; ++k) {
                sent[0].push_back(Message(0, static_cast<int>(sent[0].size())));
                ASSERT_TRUE(a.SendReliable(sent[0].back().data(), static_cast<uint32_t>(sent[0].back().size()),
                                           b.Address()));
                sent[1].push_back(Message(1, static_cast<int>(sent[1].size())));
                ASSERT_TRUE(b.SendReliable(sent[1].back().data(), static_cast<uint32_t>(sent[1].back().size()),
                                           a.Address()));
            }
        }
        if (pass % 25 == 10 && pass < 200) {
            // The CON and the ACK again, as a network that held copies back would deliver them.
            ++replays;
            replaysWithDataPending += !pb.sending.empty() && !pa.sending.empty();
            network.Inject(cons[0]);
            network.Inject(acks[0]);
        }
        Pass();
        for (MessageRecord& r : b.TakeReceived()) received[0].push_back(std::move(r.payload));
        for (MessageRecord& r : a.TakeReceived()) received[1].push_back(std::move(r.payload));
        if (pass >= 200 && pa.sending.empty() && pb.sending.empty()) break;
    }
    EXPECT_EQ(replays, 8);
    EXPECT_GE(replaysWithDataPending, 4);
    EXPECT_EQ(received[0], sent[0]);
    EXPECT_EQ(received[1], sent[1]);

    // Each copy of the CON was answered with an ACK; nobody reset, keyed again or started over.
    EXPECT_EQ(b.SentOfClass(kACK).size(), 1u + replays);
    for (const Wire& w : b.SentOfClass(kACK)) EXPECT_EQ(w.bytes, acks[0].bytes);
    EXPECT_EQ(a.SentOfClass(kCON).size(), 1u);
    EXPECT_TRUE(b.SentOfClass(kCON).empty());
    EXPECT_TRUE(a.SentOfClass(kRST).empty());
    EXPECT_TRUE(b.SentOfClass(kRST).empty());
    for (PeerState* p : {&pa, &pb}) {
        EXPECT_TRUE(p->connected);
        EXPECT_EQ(p->conn_count, counter);
        EXPECT_EQ(p->shared_secret, secret);
    }
    EXPECT_EQ(pa.send_seq, pb.recv_seq);
    EXPECT_EQ(pb.send_seq, pa.recv_seq);
}

TEST_F(HandshakeReplay, ConWithANewPublicValueStillStartsANewConnection) {
    PeerState& pb = PeerOfB();
    network.hold = [](const Wire& w) { return IsReliableClass(w.Class()); };
    ASSERT_TRUE(b.SendReliable("pending", 7, a.Address()));
    ASSERT_FALSE(pb.sending.empty());
    const std::string oldSecret = pb.shared_secret;

    // A restarted at the same address: a fresh key pair, and its counter starts where the old one stood.
    Crypto::DiffieHellmanHostImpl dh;
    std::string privateKey, publicKey;
    dh.GenerateKeyPair(privateKey, publicKey);
    const size_t acks = b.SentOfClass(kACK).size();
    Inject(a, b, zeltest::Sealed(MakeHello(kCON, publicKey, pb.conn_count), kCON));
    network.DeliverInFlight();
    ASSERT_TRUE(b.ReceiveOne());

    EXPECT_TRUE(pb.connected);
    EXPECT_EQ(pb.remote_public_key, publicKey);
    EXPECT_NE(pb.shared_secret, oldSecret);
    std::string expectedSecret;
    ASSERT_TRUE(dh.Agree(privateKey, pb.own_public_key, expectedSecret));
    EXPECT_EQ(pb.shared_secret, expectedSecret);
    // The old connection's queues are gone, and the new one is acknowledged with B's (new) public value.
    EXPECT_TRUE(pb.sending.empty());
    EXPECT_EQ(pb.send_seq, 0);
    ASSERT_EQ(b.SentOfClass(kACK).size(), acks + 1);
    EXPECT_EQ(b.SentOfClass(kACK).back().bytes,
              zeltest::Sealed(MakeHello(kACK, pb.own_public_key, pb.conn_count), kACK));
}

}  // namespace
