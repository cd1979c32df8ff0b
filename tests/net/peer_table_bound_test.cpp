// Outside traffic cannot grow the peer table: a CON whose public value the key agreement refuses leaves no
// record behind, and peers that nobody wants, connected or not, are kept to a bounded number, the one unwanted
// longest going first.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "net/datagram.h"
#include "tests/net/connection_view.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::Endpoint;
using zeltest::Sealed;
using zeltest::SteppedPair;
using zeltest::Wire;

class PeerTableBound : public SteppedPair {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect()); }

    // The table's size and its created and deleted counts, as the state dump gives them.
    static std::string TableLine(zeltest::TestConnection& c) {
        const std::string dump = c.DumpState("");
        const size_t at = dump.find("knownhosts (");
        return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
    }
    static std::string ExpectedLine(size_t size, size_t created, size_t deleted) {
        return "knownhosts (" + std::to_string(size) + ") - " + std::to_string(created) + " created, " +
               std::to_string(deleted) + " deleleted.";
    }

    // Strangers on many addresses and ports.
    static sockaddr_in Stranger(int i) {
        return Endpoint((10u << 24) | (200u << 16) | static_cast<uint32_t>(i / 1000),
                        static_cast<uint16_t>(20000 + i % 1000));
    }
    void FromStranger(int i, zeltest::TestConnection& to, const std::string& datagram) {
        network.Inject(Wire{Stranger(i), to.Address(), datagram});
    }
};

TEST_F(PeerTableBound, RefusedConsLeaveNoRecord) {
    ASSERT_EQ(TableLine(b), ExpectedLine(1, 1, 0));
    const size_t acks = b.SentOfClass(kACK).size();
    // 0, 1 and everything from p - 1 up are refused.
    const std::string refused[] = {std::string(16, '\0'), std::string(15, '\0') + '\x01', std::string(16, '\xff')};
    constexpr int kCons = 3000;
    for (int i = 0; i < kCons; ++i) {
        FromStranger(i, b, Sealed(MakeHello(kCON, refused[i % 3], static_cast<uint8_t>(i)), kCON));
        if (i % 100 == 99) network.Run();
    }
    network.Run();
    EXPECT_EQ(TableLine(b), ExpectedLine(1, 1 + kCons, kCons));
    EXPECT_EQ(b.SentOfClass(kACK).size(), acks);  // nothing answered
    Passes(30);
    EXPECT_EQ(TableLine(b), ExpectedLine(1, 1 + kCons, kCons));

    // The peer B talks with is untouched.
    ASSERT_TRUE(a.SendReliable("still here", 10, b.Address()));
    Passes(2);
    const auto received = b.TakeReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, "still here");

    // A peer that is wanted keeps its record when its new public value is refused: it is probed until it
    // connects again.
    PeerState& pa = PeerOfA();
    Inject(b, a, Sealed(MakeHello(kCON, refused[0], static_cast<uint8_t>(pa.conn_count + 1)), kCON));
    network.DeliverInFlight();
    ASSERT_TRUE(a.ReceiveOne());
    ASSERT_EQ(a.Peer(b.Address()), &pa);
    EXPECT_FALSE(pa.connected);
    EXPECT_EQ(pa.refcount, 1u);
}

// Peers nobody wants count toward one bound whether they are connected or not; the one unwanted longest goes
// first, and a peer the user asked for is never pushed out. A is flooded here: it holds a reference to B.
TEST_F(PeerTableBound, StrangersAreBoundedLongestUnwantedFirst) {
    const int kept = static_cast<int>(UDPConnection::kMaxStrangerPeers);
    ASSERT_EQ(TableLine(a), ExpectedLine(1, 1, 0));
    // Even strangers stay connected, odd ones reset after connecting.
    Crypto::DiffieHellmanHostImpl dh;
    std::string privateKey, publicKey;
    dh.GenerateKeyPair(privateKey, publicKey);
    auto stranger = [&](int i) {
        FromStranger(i, a, Sealed(MakeHello(kCON, publicKey, 1), kCON));
        network.Run();
        ASSERT_TRUE(a.Peer(Stranger(i)) && a.Peer(Stranger(i))->connected) << i;
        if (i % 2 == 1) {
            FromStranger(i, a, Sealed(" RST", kRST));
            network.Run();
            ASSERT_FALSE(a.Peer(Stranger(i))->connected) << i;
        }
    };
    constexpr int kStrangers = 200;
    for (int i = 0; i < kStrangers; ++i) ASSERT_NO_FATAL_FAILURE(stranger(i));
    for (int i = 0; i < kStrangers; ++i) EXPECT_EQ(a.Peer(Stranger(i)) != nullptr, i >= kStrangers - kept) << i;
    EXPECT_EQ(TableLine(a), ExpectedLine(1 + kept, 1 + kStrangers, kStrangers - kept));
    ASSERT_TRUE(a.Peer(b.Address()));
    EXPECT_TRUE(PeerOfA().connected);

    // Letting go of B makes it the newest stranger: the oldest one goes at once to keep the bound.
    a.Disconnect(b.Address());
    const int oldest = kStrangers - kept;
    EXPECT_EQ(a.Peer(Stranger(oldest)), nullptr);
    EXPECT_EQ(TableLine(a), ExpectedLine(kept, 1 + kStrangers, kStrangers - kept + 1));

    // A stranger the user connects to is wanted from then on and outlives any number of strangers.
    const IPv4Endpoint adopted = IPv4Endpoint::FromSockAddr(Stranger(oldest + 1));
    ASSERT_TRUE(a.Connect(adopted.address, adopted.port));
    EXPECT_EQ(a.Peer(Stranger(oldest + 1))->refcount, 1u);

    // B goes once 64 strangers are newer than it.
    for (int i = kStrangers; i < kStrangers + kept - 1; ++i) ASSERT_NO_FATAL_FAILURE(stranger(i));
    EXPECT_NE(a.Peer(b.Address()), nullptr);
    ASSERT_NO_FATAL_FAILURE(stranger(kStrangers + kept - 1));
    EXPECT_EQ(a.Peer(b.Address()), nullptr);
    EXPECT_NE(a.Peer(Stranger(oldest + 1)), nullptr);
    EXPECT_EQ(KnownHostsOf(a), static_cast<size_t>(1 + kept));
}

// A flood of valid CONs from ever new ports: the table never holds more than the bound of strangers beside
// the wanted peer, and the wanted connection carries every message both ways meanwhile.
TEST_F(PeerTableBound, ConFloodKeepsTheTableBoundedAndTheWantedConnectionWorking) {
    Crypto::DiffieHellmanHostImpl dh;
    std::vector<std::string> publicValues(8);
    for (std::string& value : publicValues) {
        std::string privateKey;
        dh.GenerateKeyPair(privateKey, value);
    }
    const size_t bound = 1 + UDPConnection::kMaxStrangerPeers;
    std::vector<std::string> toB, toA;
    size_t largest = 0;
    constexpr int kCons = 20000;
    for (int i = 0; i < kCons; ++i) {
        FromStranger(i, a, Sealed(MakeHello(kCON, publicValues[i % publicValues.size()], 1), kCON));
        network.DeliverInFlight();
        ASSERT_TRUE(a.ReceiveOne());
        const size_t size = KnownHostsOf(a);
        largest = std::max(largest, size);
        ASSERT_LE(size, bound) << "after CON " << i;
        ASSERT_TRUE(a.Peer(Stranger(i)) && a.Peer(Stranger(i))->connected) << i;
        if (i % 100 == 99) {
            toB.push_back("to B " + std::to_string(i));
            toA.push_back("to A " + std::to_string(i));
            ASSERT_TRUE(a.SendReliable(toB.back().data(), static_cast<uint32_t>(toB.back().size()), b.Address()));
            ASSERT_TRUE(b.SendReliable(toA.back().data(), static_cast<uint32_t>(toA.back().size()), a.Address()));
            Pass();
            network.strays.clear();
            a.sent.clear();
            a.events.clear();
        }
    }
    EXPECT_EQ(largest, bound);
    Passes(5);
    auto texts = [](const std::vector<MessageRecord>& messages) {
        std::vector<std::string> out;
        for (const MessageRecord& m : messages) out.push_back(m.payload);
        return out;
    };
    EXPECT_EQ(texts(b.TakeReceived()), toB);
    EXPECT_EQ(texts(a.TakeReceived()), toA);
    EXPECT_TRUE(PeerOfA().connected);
    EXPECT_EQ(PeerOfA().refcount, 1u);
}

}  // namespace
