// Outside traffic cannot grow the peer table: a CON whose public value the key agreement refuses leaves no
// record behind, and peers that nobody wants and that are not connected are kept to a bounded number, the
// oldest going first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "net/datagram.h"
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

TEST_F(PeerTableBound, HalfOpenPeersAreBoundedOldestFirst) {
    // Each stranger connects with a good public value, then resets: a record nobody wants, not connected.
    Crypto::DiffieHellmanHostImpl dh;
    constexpr int kStrangers = 200;
    for (int i = 0; i < kStrangers; ++i) {
        std::string privateKey, publicKey;
        dh.GenerateKeyPair(privateKey, publicKey);
        FromStranger(i, b, Sealed(MakeHello(kCON, publicKey, 1), kCON));
        network.Run();
        ASSERT_TRUE(b.Peer(Stranger(i)) && b.Peer(Stranger(i))->connected) << i;
        FromStranger(i, b, Sealed(" RST", kRST));
        network.Run();
        ASSERT_FALSE(b.Peer(Stranger(i))->connected);
    }
    const int kept = static_cast<int>(UDPConnection::kMaxHalfOpenPeers);
    for (int i = 0; i < kStrangers; ++i) EXPECT_EQ(b.Peer(Stranger(i)) != nullptr, i >= kStrangers - kept) << i;
    EXPECT_EQ(TableLine(b), ExpectedLine(1 + kept, 1 + kStrangers, kStrangers - kept));
    // The connected peer, which B does not hold a reference to either, was never a candidate.
    ASSERT_TRUE(b.Peer(a.Address()));
    EXPECT_TRUE(PeerOfB().connected);
}

}  // namespace
