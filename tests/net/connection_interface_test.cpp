// The operations the client calls: Receive and its too-small-buffer rule, Send, Disconnect with its
// reference counts, RefCount, AddToFdSet, the debug line queue and the state dump.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/datagram.h"
#include "net/log_streams.h"
#include "platform/clock.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::SteppedPair;

// Converts a socket address so that the overloads taking a separate address and port can be called
// with it.
IPv4Endpoint EndpointOf(const sockaddr_in& a) { return IPv4Endpoint::FromSockAddr(a); }

// The bodies use a, b, network, clock, Connect, PeerOfA, Pass and kStartSeconds from SteppedPair.
class Interface : public SteppedPair {};

TEST_F(Interface, ReceiveTakesUnreliableFirstAndWaitsForABigEnoughBuffer) {
    std::vector<char> buffer(100);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    IPv4Address address;
    uint16_t port = 0;
    // With nothing queued, Receive returns false and sets length to 0. A false with a nonzero
    // length therefore means the buffer was too small.
    EXPECT_FALSE(b.Receive(buffer.data(), length, address, port));
    EXPECT_EQ(length, 0u);

    ASSERT_NO_FATAL_FAILURE(Connect());
    PeerOfA().free_send_spots = 15;
    const std::string reliable = "twenty-five bytes long!!!";
    ASSERT_EQ(reliable.size(), 25u);
    const IPv4Endpoint toB = EndpointOf(b.Address());
    // The reliable message is queued before the unreliable one, and network.Run delivers both.
    ASSERT_TRUE(a.Send(reliable.data(), 25, toB.address, toB.port));
    ASSERT_TRUE(a.SendUnreliableTo("quick", 5, toB.address, toB.port));
    network.Run();

    // The unreliable message came second but is taken first.
    length = static_cast<uint32_t>(buffer.size());
    ASSERT_TRUE(b.Receive(buffer.data(), length, address, port));
    EXPECT_EQ(std::string(buffer.data(), length), "quick");
    // Too small: the needed length, and the message stays first in line.
    length = 10;
    // A buffer of 10 against the 25-byte message fails and reports 25, the size to retry with. The
    // message is not consumed.
    EXPECT_FALSE(b.Receive(buffer.data(), length, address, port));
    EXPECT_EQ(length, 25u);
    length = 25;
    ASSERT_TRUE(b.Receive(buffer.data(), length, address, port));
    EXPECT_EQ(std::string(buffer.data(), length), reliable);
    // The reported sender is A's bound endpoint.
    EXPECT_EQ(address, EndpointOf(a.Address()).address);
    EXPECT_EQ(port, EndpointOf(a.Address()).port);
    length = 25;
    // Once the queue is empty, length goes back to 0.
    EXPECT_FALSE(b.Receive(buffer.data(), length, address, port));
    EXPECT_EQ(length, 0u);
}

TEST_F(Interface, SendNeedsACompletedHandshake) {
    const IPv4Endpoint toB = EndpointOf(b.Address());
    // Before Connect there is no peer to send to.
    EXPECT_FALSE(a.Send("x", 1, toB.address, toB.port));
    ASSERT_TRUE(a.Connect(toB.address, toB.port));
    EXPECT_FALSE(a.Send("x", 1, toB.address, toB.port));  // waiting for the ACK
    network.Run();
    // After Run has carried the CON and its ACK, sending is allowed, and Pass then delivers
    // exactly one datagram to B.
    EXPECT_TRUE(a.Send("x", 1, toB.address, toB.port));
    Pass();
    ASSERT_EQ(b.TakeReceived().size(), 1u);
}

TEST_F(Interface, DisconnectCountsReferences) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const IPv4Endpoint toB = EndpointOf(b.Address());
    ASSERT_TRUE(a.Connect(toB.address, toB.port));
    PeerState& p = PeerOfA();
    // The fixture's Connect and the one above each add one reference.
    EXPECT_EQ(a.RefCount(toB.address, toB.port), 2u);

    a.Disconnect(toB.address, toB.port);
    // Going from 2 to 1 schedules nothing, and disconnect_time stays 0.
    EXPECT_EQ(p.refcount, 1u);
    EXPECT_EQ(p.disconnect_time, 0);
    a.Disconnect(b.Address());
    EXPECT_EQ(p.refcount, 0u);
    // Reaching 0 schedules the disconnect one second after the fixture's start time.
    EXPECT_EQ(p.disconnect_time, kStartSeconds + 1);
    // Nothing while one is pending, nothing for an unknown address.
    clock.AdvanceMs(500);
    // The disconnect is still pending 500 ms later. A further Disconnect at refcount 0 leaves the
    // due time unchanged.
    a.Disconnect(toB.address, toB.port);
    EXPECT_EQ(p.disconnect_time, kStartSeconds + 1);
    a.Disconnect(IPv4Address(10, 9, 9, 9), 1);
    a.Disconnect("255.255.255.255", toB.port);  // does not resolve
    // Unknown or unresolvable addresses are ignored, and RefCount of an unknown peer is 0.
    EXPECT_EQ(a.RefCount(IPv4Address(10, 9, 9, 9), 1), 0u);

    // Connect before it falls due cancels it; the peer is told it is still wanted.
    const size_t conts = a.SentOfClass(kCONT).size();
    ASSERT_TRUE(a.Connect(b.Address()));
    EXPECT_EQ(p.refcount, 1u);
    EXPECT_EQ(p.disconnect_time, 0);
    EXPECT_EQ(a.SentOfClass(kCONT).size(), conts + 1);
    EXPECT_FALSE(a.Connect("255.255.255.255", toB.port));
    // Connect fails for an address string that does not resolve and for port 0.
    EXPECT_FALSE(a.Connect(IPv4Address(10, 0, 0, 2), 0));
}

TEST_F(Interface, DumpOfAKnownState) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const sockaddr_in stranger = zeltest::Endpoint(0x0A0000FE, 7000);
    ASSERT_TRUE(a.Connect(stranger));
    PeerState& p = PeerOfA();
    // connected and reconnected show as CR after the endpoint; the stranger, with both unset,
    // shows __.
    p.connected = true;
    p.reconnected = true;
    p.refcount = 1;
    p.retrys = 3;
    // In the dump this prints as 5, not as kStartSeconds + 5.
    p.disconnect_time = kStartSeconds + 5;
    // Each true flag is printed by name on the disconnect_time line.
    p.WFA = p.SRC = p.SNPT = p.GPTT = true;
    p.send_seq = 7;
    p.recv_seq = 9;
    p.free_send_spots = 12;
    p.recent_hash_fails = 2;
    p.ping_index = 4;
    p.ping_time = 120;
    p.ping_max = 250;
    p.recvd_paks = 6;
    // Only the size of ping_sent_time is printed: 2.
    p.ping_sent_time = {{2, 1}, {3, 2}};
    p.sending.clear();
    // operator[] creates default entries for keys 5 and 6, so sending has size 2 and prints as the
    // range 5-6.
    p.sending[5];
    p.sending[6];
    p.sending_set = CompactSet();
    p.sending_set.InsertRange(5, 6);
    p.waiting.clear();
    // A single value is still printed as a range, 11-11.
    p.waiting[11];
    p.waiting_set = CompactSet();
    p.waiting_set.Insert(11);
    p.confirms = CompactSet();
    // Adjacent values merge into 0-8, and 11 stays a separate range.
    p.confirms.InsertRange(0, 8);
    p.confirms.Insert(11);
    p.sent = CompactSet();
    p.sent.Insert(5);
    // An empty set prints as <empty>.
    p.remote_confirmed = CompactSet();

    PeerState& q = *a.Peer(stranger);
    q.refcount = 0;
    q.WFA = q.SRC = q.SNPT = false;
    // ping time 9999 in the dump was not set here; it comes from the stranger's state as Connect
    // left it.
    q.ping_index = 200;

    // The dump's timestamp depends on the local time zone, so TZ is forced to UTC to get a fixed
    // string. The old value is restored, or unset if there was none, and tzset runs after each
    // change.
    const char* savedTz = getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string dump = a.DumpState("> ");
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Each peer block ends with an empty line; three more empty lines close the dump.
    const std::string expected =
        "> UDP state dump at Sun Sep  9 01:46:40 2001\n"
        "> \n"
        "> knownhosts (2) - 2 created, 0 deleleted.\n"
        "\n"
        "> 10.0.0.2:4002:\tCR - refcount: 1 retrys: 3\n"
        "> \tdisconnect_time: 5 WFA SRC SNPT GPTT \n"
        "> \tsend seq: 7 recv seq: 9 free send spots: 12 recent_hash_fails: 2\n"
        "> \tping index: 4 ping time: 120 ping max: 250 recvd paks: 6 ping_sent_time size: 2\n"
        "> \tsending size: 2 - 5-6\n"
        "> \twaiting size: 1 - 11-11\n"
        "> \tconfirms: 0-8 11-11\n"
        "> \tsent: 5-5\n"
        "> \tremote_confirmed: <empty>\n"
        "\n"
        "> 10.0.0.254:7000:\t__ - refcount: 0 retrys: 0\n"
        "> \tdisconnect_time: 0 \n"
        "> \tsend seq: 0 recv seq: 0 free send spots: 0 recent_hash_fails: 0\n"
        "> \tping index: 200 ping time: 9999 ping max: 0 recvd paks: 0 ping_sent_time size: 0\n"
        "> \tsending size: 0 - <empty>\n"
        "> \twaiting size: 0 - <empty>\n"
        "> \tconfirms: <empty>\n"
        "> \tsent: <empty>\n"
        "> \tremote_confirmed: <empty>\n"
        "\n"
        "\n"
        "\n";
    EXPECT_EQ(dump, expected);
}

TEST_F(Interface, FreshConnectionHasNoLinesAndNoPeers) {
    UDPConnection fresh;
    EXPECT_TRUE(fresh.GetLog(0).empty());
    const std::string dump = fresh.DumpState("");
    // 18 is the length of "UDP state dump at ". Only this prefix is compared because the time
    // varies.
    EXPECT_EQ(dump.substr(0, 18), "UDP state dump at ");
    // With no peers, the knownhosts line is followed straight by the closing empty lines.
    EXPECT_NE(dump.find("\n\nknownhosts (0) - 0 created, 0 deleleted.\n\n\n\n"), std::string::npos);
    EXPECT_EQ(fresh.RefCount(IPv4Address(1, 2, 3, 4), 5), 0u);
}

TEST(AddToFdSet, AddsTheSocketUpToSixtyFourSockets) {
    UDPConnection c;
    fd_set set;
    FD_ZERO(&set);
    // Without a socket nothing is added and 0 is returned.
    EXPECT_EQ(c.AddToFdSet(&set), 0);  // no socket yet
    ASSERT_TRUE(c.Open(0));
    const int n = c.AddToFdSet(&set);
    ASSERT_GT(n, 0);
    // The returned value is the socket's descriptor plus one.
    const int socket = n - 1;
    EXPECT_TRUE(FD_ISSET(socket, &set));
    // Adding a descriptor that is already in the set changes nothing.
    EXPECT_EQ(c.AddToFdSet(&set), n);  // already there

    // A set that holds 63 other sockets takes it; one that holds 64 does not.
    for (int held : {63, 64}) {
        FD_ZERO(&set);
        // The connection's own descriptor is skipped, so held counts only other sockets.
        for (int fd = 0, added = 0; added < held; ++fd) {
            if (fd == socket) continue;
            FD_SET(fd, &set);
            ++added;
        }
        EXPECT_EQ(c.AddToFdSet(&set), n);
        // With 64 others already in the set, the socket is not added, yet the same value is still
        // returned.
        EXPECT_EQ(FD_ISSET(socket, &set) != 0, held == 63) << held;
    }
}

// Each line is prefixed with the clock's tick in ms and ": ". Lines are numbered from 0, and
// Lines(k) returns those numbered k and up.
TEST(Queuestream, LinesAreStampedNumberedAndBounded) {
    platform::ManualClock clock;
    platform::ScopedClockSource use(clock);
    // A tick above 2^31 is printed as the unsigned value 4000000000.
    clock.SetTickMs(4000000000u);
    Queuestream q;
    EXPECT_TRUE(q.Lines(0).empty());
    q << "first " << 1;
    EXPECT_TRUE(q.Lines(0).empty());  // nothing until the line is flushed
    q << std::flush;
    // A flush with nothing written since adds no line.
    q.flush();  // nothing written since: no line
    clock.AdvanceMs(5);
    // endl writes the newline before flushing, so the newline stays in the line text.
    q << "second" << std::endl;
    const auto lines = q.Lines(0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{0, "4000000000: first 1"}));
    EXPECT_EQ(lines[1], (LogLine{1, "4000000005: second\n"}));
    EXPECT_EQ(q.Lines(1).size(), 1u);
    EXPECT_TRUE(q.Lines(2).empty());

    // A line keeps its first 10000 characters.
    q << std::string(Queuestream::kMaxLineLength - 3, 'a') << "bcdefg" << std::flush;
    const std::string kept = q.Lines(2).at(0).second;
    EXPECT_EQ(kept, "4000000005: " + std::string(Queuestream::kMaxLineLength - 3, 'a') + "bcd");

    // At most 10000 lines: the oldest go first, numbers go on.
    for (int i = 0; i < 10002; ++i) q << 'L' << i << std::flush;
    const auto all = q.Lines(0);
    ASSERT_EQ(all.size(), Queuestream::kMaxLines);
    EXPECT_EQ(all.front().first, 5u);
    EXPECT_EQ(all.front().second, "4000000005: L2");
    EXPECT_EQ(all.back().first, 10004u);
    EXPECT_EQ(q.Lines(10004).size(), 1u);
    EXPECT_TRUE(q.Lines(10005).empty());
}

TEST(Nullstream, SwallowsEverything) {
    Nullstream n;
    n << std::string(100000, 'x') << 42 << std::endl;
    // All output is discarded, yet the stream stays good.
    EXPECT_TRUE(n.good());
}

}  // namespace
