// Handshakes over an in-memory network that duplicates, reorders and corrupts datagrams.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/datagram.h"
#include "tests/net/test_fabric.h"

namespace {

using namespace ZELNet;
using zeltest::SeamNetwork;
using zeltest::TestConnection;

void ExpectKeyedPair(PeerState& x, PeerState& y) {
    ASSERT_TRUE(x.connected);
    ASSERT_TRUE(y.connected);
    ASSERT_EQ(x.shared_secret.size(), 16u);
    ASSERT_EQ(x.shared_secret, y.shared_secret);
    ASSERT_EQ(x.conn_count, y.conn_count);
    std::string plain(61, 'm');
    for (auto [from, to] : {std::pair{&x, &y}, std::pair{&y, &x}}) {
        std::string text = plain;
        ASSERT_TRUE(from->send_cipher.Process(text.data(), text.data(), text.size()));
        ASSERT_TRUE(to->recv_cipher.Process(text.data(), text.data(), text.size()));
        ASSERT_EQ(text, plain);
    }
}

enum class Opening { kOneSide, kBothSides, kReconnectSameKeys, kResetMidway };

const char* Name(Opening o) {
    switch (o) {
        case Opening::kOneSide: return "one side";
        case Opening::kBothSides: return "both sides";
        case Opening::kReconnectSameKeys: return "reconnect with the same keys";
        case Opening::kResetMidway: return "reset midway";
    }
    return "";
}

// Every copy that survives the network is handled; corrupted copies fail their check and change nothing.
TEST(HandshakeFaults, DuplicatedReorderedAndCorruptedDatagrams) {
    for (unsigned seed = 1; seed <= 160; ++seed) {
        const auto opening = static_cast<Opening>(seed % 4);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + Name(opening));
        SeamNetwork network(seed);
        network.faults.duplicate = 0.4;
        network.faults.reorder = 0.5;
        network.faults.corruptCopy = 0.4;
        TestConnection a(&network), b(&network);
        ASSERT_TRUE(a.Connect(b.Address()));
        if (opening == Opening::kBothSides) {
            ASSERT_TRUE(b.Connect(a.Address()));
        }
        if (opening == Opening::kResetMidway) {
            // The first CON is on its way when A starts over with new keys.
            a.ResetAddress(b.Address());
        }
        network.Run();
        PeerState* pa = a.Peer(b.Address());
        PeerState* pb = b.Peer(a.Address());
        ASSERT_TRUE(pa && pb);
        ASSERT_NO_FATAL_FAILURE(ExpectKeyedPair(*pa, *pb));
        EXPECT_TRUE(a.TakeFlag(b.Address()));

        if (opening == Opening::kReconnectSameKeys) {
            // A drops the peer on its side and asks again with its old keys and the next counter.
            pa->connected = false;
            pa->refcount = 0;
            ASSERT_TRUE(a.Connect(b.Address()));
            network.Run();
            ASSERT_NO_FATAL_FAILURE(ExpectKeyedPair(*pa, *pb));
            EXPECT_EQ(pa->conn_count, 2);
        }
        EXPECT_TRUE(network.strays.empty());
    }
}

// The harness itself: the faults it claims happen.
TEST(HandshakeFaults, NetworkAppliesItsFaults) {
    SeamNetwork network(3);
    network.faults.duplicate = 1.0;
    TestConnection a(&network), b(&network);
    ASSERT_TRUE(a.Connect(b.Address()));
    EXPECT_EQ(network.inFlight.size(), 2u);
    network.inFlight.clear();

    network.faults = {};
    network.faults.corruptCopy = 1.0;
    ASSERT_TRUE(b.Connect(a.Address()));
    ASSERT_EQ(network.inFlight.size(), 2u);
    EXPECT_NE(network.inFlight[0].bytes, network.inFlight[1].bytes);
    EXPECT_EQ(network.inFlight[1].bytes, b.sent.back().bytes);
    network.inFlight.clear();

    network.faults = {};
    network.faults.drop = 1.0;
    a.ResetAddress(b.Address());
    EXPECT_TRUE(network.inFlight.empty());

    network.faults = {};
    network.hold = [](const zeltest::Wire& w) { return w.Class() == kCON; };
    a.ResetAddress(b.Address());
    EXPECT_EQ(network.held.size(), 1u);
    network.Release();
    EXPECT_EQ(network.inFlight.size(), 1u);
}

}  // namespace

namespace {

// A peer connected at counter 255 takes the next counter, 0, as a new connection. Answering it with a ping
// of 255 would make the proposer adopt 255 and propose 0 again, without end.
TEST(HandshakeFaults, CounterAfter255IsTheNextConnection) {
    SeamNetwork network(5);
    TestConnection a(&network), b(&network);
    ASSERT_TRUE(a.Connect(b.Address()));
    network.Run();
    PeerState* pa = a.Peer(b.Address());
    PeerState* pb = b.Peer(a.Address());
    ASSERT_TRUE(pa && pb && pb->connected);
    pa->conn_count = 255;
    pb->conn_count = 255;
    a.ResetAddress(b.Address());  // a CON with counter 0
    EXPECT_LT(network.Run(1000), 1000u);
    ASSERT_NO_FATAL_FAILURE(ExpectKeyedPair(*pa, *pb));
    EXPECT_EQ(pa->conn_count, 0);
    EXPECT_TRUE(b.SentOfClass(kPNG).empty());

    // An older counter is still answered with a ping, so the other end catches up.
    pa->conn_count = 100;
    pb->conn_count = 200;
    a.ResetAddress(b.Address());  // 101
    network.Run(1000);
    ASSERT_NO_FATAL_FAILURE(ExpectKeyedPair(*pa, *pb));
    EXPECT_EQ(pa->conn_count, 201);
    EXPECT_EQ(b.SentOfClass(kPNG).size(), 1u);
}

}  // namespace
