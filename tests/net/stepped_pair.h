#pragma once
// Two connections on an in-memory network under a clock that moves only when the test says so. A pass
// moves the clock by 100 ms and runs both connections' maintenance, then lets the network settle.

#include "net/datagram.h"
#include "platform/clock.h"
#include "tests/net/test_fabric.h"

#include <gtest/gtest.h>

#include <string>

namespace zeltest {

class SteppedNetwork {
public:
    static constexpr int64_t kStartSeconds = 1000000000;

    explicit SteppedNetwork(unsigned seed = 7) : network(seed) {
        clock.SetUnixTime(kStartSeconds);
        clock.SetTickMs(50000);
    }

    // A connects to B and both ends are keyed.
    void Connect() {
        ASSERT_TRUE(a.Connect(b.Address()));
        network.Run();
        ASSERT_TRUE(a.Peer(b.Address()) && PeerOfA().connected);
        ASSERT_TRUE(b.Peer(a.Address()) && PeerOfB().connected);
    }

    ZELNet::PeerState& PeerOfA() { return *a.Peer(b.Address()); }  // A's record of B
    ZELNet::PeerState& PeerOfB() { return *b.Peer(a.Address()); }  // B's record of A

    void Pass() {
        clock.AdvanceMs(100);
        a.Maintain();
        b.Maintain();
        network.Run();
    }
    void Passes(int n) {
        for (int i = 0; i < n; ++i) Pass();
    }

    // Both directions number their data from `first` on, as if that many datagrams had gone before.
    void StartNumberingAt(uint16_t first) {
        for (ZELNet::PeerState* p : {&PeerOfA(), &PeerOfB()}) {
            p->send_seq = first;
            p->recv_seq = first;
            p->next_to_report = first;
        }
    }

    // A data datagram from `from` to `to` as the sender's record would build it (its key stream and number
    // move on), put straight into flight.
    std::string MakeData(TestConnection& from, TestConnection& to, uint8_t innerClass, const std::string& chunk) {
        ZELNet::PeerState& p = *from.Peer(to.Address());
        std::string datagram;
        Crypto::HashHostCRC crc;
        EXPECT_TRUE(ZELNet::MakeDataDatagram(innerClass, chunk.data(), chunk.size(), p.send_seq++, p.conn_count,
                                             p.send_cipher, crc, p.shared_secret, datagram));
        const uint8_t outerClass = ZELNet::IsReliableClass(innerClass) ? innerClass : uint8_t{ZELNet::kPACKET};
        ZELNet::SetHeader(datagram, outerClass);
        return datagram;
    }
    void Inject(TestConnection& from, TestConnection& to, const std::string& datagram) {
        network.Inject(Wire{from.Address(), to.Address(), datagram});
    }

    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    SeamNetwork network;
    TestConnection a{&network};
    TestConnection b{&network};
};

class SteppedPair : public testing::Test, public SteppedNetwork {};

}  // namespace zeltest
