// The maintenance passes step by step: pings of a silent peer, lost peers, probes and echoes, the
// disconnect exchange, the ping budget of a walk and a clock set back. The wall clock and the millisecond
// tick are stepped by hand; pass p happens p × 100 ms after the start.
//
// The once-a-second part runs when the wall-clock second reaches the next-second time, which it then sets to
// the current second + 1: starting on a whole second it runs in passes 1, 10, 20, 30 and so on.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/datagram.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::SameAddress;
using zeltest::SteppedPair;
using zeltest::Sealed;
using zeltest::TestConnection;
using zeltest::Wire;

// Pass number -> classes sent in that pass, for the classes asked about.
using Timeline = std::map<int, std::vector<uint8_t>>;

class Maintenance : public SteppedPair {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect()); }

    // Runs passes up to `last` (counted from the start), noting what `who` sent of `classes`.
    void RunUntil(int last, TestConnection& who, const std::vector<uint8_t>& classes, Timeline& timeline) {
        for (; pass_ < last;) {
            const size_t before = who.sent.size();
            Pass();
            ++pass_;
            for (size_t i = before; i < who.sent.size(); ++i)
                for (uint8_t c : classes)
                    if (who.sent[i].Class() == c) timeline[pass_].push_back(c);
        }
    }
    void RunUntil(int last) {
        Timeline ignored;
        RunUntil(last, a, {}, ignored);
    }

    // Everything `who` sends is lost.
    void Silence(TestConnection& who) {
        const sockaddr_in from = who.Address();
        network.hold = [from](const Wire& w) { return SameAddress(w.from, from); };
    }
    // A connects to n more connections on the same network.
    void ConnectOthers(int n) {
        for (int i = 0; i < n; ++i) {
            others.push_back(std::make_unique<TestConnection>(&network));
            ASSERT_TRUE(a.Connect(others.back()->Address()));
        }
        network.Run();
    }

    // One datagram from `from`, handled by `to` alone (its answers stay in flight).
    void HandleOne(TestConnection& from, TestConnection& to, const std::string& datagram) {
        Inject(from, to, datagram);
        network.DeliverInFlight();
        ASSERT_TRUE(to.ReceiveOne());
    }
    void Heal() {
        network.hold = nullptr;
        network.held.clear();
    }

    static size_t Count(const std::vector<Wire>& sent, uint8_t datagramClass) {
        size_t n = 0;
        for (const Wire& w : sent) n += w.Class() == datagramClass;
        return n;
    }

    int pass_ = 0;
    std::vector<std::unique_ptr<TestConnection>> others;
};

TEST_F(Maintenance, SilentPeerIsPingedThenLost) {
    // B hears A but nothing of B's gets through: both ends see silence.
    Silence(b);
    Timeline seenA;
    const std::vector<uint8_t> classes = {kPNG, kWRAPPNG, kPROBE};
    RunUntil(59, a, classes, seenA);
    const size_t eventsA = a.events.size();
    RunUntil(100, a, classes, seenA);
    // A wants B: pinged in the second second of silence (the walk right after Connect is skipped, the next
    // only arms the count), wrapped pings in the next three, lost at the start of the sixth and probed every
    // second from then on.
    const Timeline expectedA = {{20, {kPNG}},    {30, {kWRAPPNG}}, {40, {kWRAPPNG}}, {50, {kWRAPPNG}},
                                {60, {kPROBE}},  {70, {kPROBE}},   {80, {kPROBE}},   {90, {kPROBE}},
                                {100, {kPROBE}}};
    EXPECT_EQ(seenA, expectedA);
    // Lost at pass 60: new keys, queues cleared, the event carries the record.
    PeerState& pa = PeerOfA();
    EXPECT_FALSE(pa.connected);
    EXPECT_TRUE(pa.shared_secret.empty());
    EXPECT_EQ(pa.refcount, 1u);
    ASSERT_GT(a.events.size(), eventsA);
    EXPECT_TRUE(a.events[eventsA].withRecord);

    // B holds no reference to A: pinged from the second walk, lost and forgotten in the sixth.
    int seen = 0;
    for (const Wire& w : b.sent) {
        if (w.Class() == kPNG) {
            EXPECT_EQ(seen++, 0);
        }
        if (w.Class() == kWRAPPNG) {
            ++seen;
            ASSERT_EQ(w.bytes.size(), 8u);
            EXPECT_EQ(w.bytes[1], 0);  // the random value is 15 bits
            EXPECT_EQ(w.bytes[2], 0);
            EXPECT_EQ(static_cast<unsigned char>(w.bytes[5]) >> 3, kPNG);
            EXPECT_TRUE(VerifyHeaderCheck(w.bytes.data(), w.bytes.size()));
        }
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(b.Peer(a.Address()), nullptr);
    ASSERT_FALSE(b.events.empty());
    bool forgotten = false;
    for (const auto& e : b.events) forgotten = forgotten || (!e.withRecord && SameAddress(e.address, a.Address()));
    EXPECT_TRUE(forgotten);

    // The network heals: the next probe finds B without a record, B echoes, A sends a CON and both are
    // keyed again; data flows.
    Heal();
    RunUntil(111);
    ASSERT_TRUE(b.Peer(a.Address()));
    EXPECT_TRUE(PeerOfA().connected);
    EXPECT_TRUE(PeerOfB().connected);
    EXPECT_GE(Count(b.sent, kECHO), 1u);
    ASSERT_TRUE(a.SendReliable("again", 5, b.Address()));
    RunUntil(113);
    const auto received = b.TakeReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, "again");
}

TEST_F(Maintenance, AnsweredPingsMeasureTheRoundTrip) {
    PeerState& pa = PeerOfA();
    pa.ping_sent_time[5] = clock.TickMs() - 40;
    pa.ping_sent_time[6] = clock.TickMs() - 80;
    pa.retrys = 3;
    Inject(b, a, Sealed(MakePingAnswer(5), kPAK));
    network.Run();
    EXPECT_EQ(pa.ping_time, 40u);  // replaces the unknown 9999
    EXPECT_EQ(pa.ping_max, 40u);
    EXPECT_EQ(pa.recvd_paks, 1u);
    EXPECT_EQ(pa.retrys, 0);
    EXPECT_EQ(pa.ping_sent_time.count(5), 0u);
    Inject(b, a, Sealed(MakePingAnswer(6), kPAK));
    network.Run();
    EXPECT_EQ(pa.ping_time, 60u);
    EXPECT_EQ(pa.ping_max, 80u);
    EXPECT_EQ(pa.recvd_paks, 2u);

    // An answer to a ping from before a reset: no figure changes, but the peer is alive.
    pa.retrys = 2;
    const size_t events = a.events.size();
    Inject(b, a, Sealed(MakePingAnswer(77), kPAK));
    network.Run();
    EXPECT_EQ(pa.ping_time, 60u);
    EXPECT_EQ(pa.recvd_paks, 2u);
    EXPECT_EQ(pa.retrys, 0);
    EXPECT_EQ(a.events.size(), events + 1);

    // Across the wrap of the millisecond tick.
    clock.SetTickMs(20);
    pa.ping_sent_time[9] = 0xFFFFFFF6u;
    Inject(b, a, Sealed(MakePingAnswer(9), kPAK));
    network.Run();
    EXPECT_EQ(pa.ping_max, 80u);
    EXPECT_EQ(pa.ping_time, (60u * 2 + 30) / 3);

    // The ping of a real walk (the first after Connect is skipped) is answered and measured.
    pa.retrys = 1;
    RunUntil(10);
    EXPECT_EQ(pa.recvd_paks, 4u);
    EXPECT_EQ(pa.retrys, 0);
}

TEST_F(Maintenance, DisconnectExchange) {
    a.Disconnect(b.Address());
    EXPECT_EQ(PeerOfA().refcount, 0u);
    EXPECT_EQ(PeerOfA().disconnect_time, kStartSeconds + 1);
    Timeline fromA, fromB;
    RunUntil(19, a, {kDISCREQ}, fromA);
    EXPECT_TRUE(fromA.empty());
    const size_t bBefore = b.sent.size();
    RunUntil(20, a, {kDISCREQ}, fromA);
    ASSERT_EQ(fromA, (Timeline{{20, {kDISCREQ}}}));
    EXPECT_EQ(a.SentOfClass(kDISCREQ).back().bytes[1], 1);  // reply wanted
    // B wants nothing of A either: it answers without wanting a reply and drops its keys.
    ASSERT_GT(b.sent.size(), bBefore);
    EXPECT_EQ(b.SentOfClass(kDISCREQ).size(), 1u);
    EXPECT_EQ(b.SentOfClass(kDISCREQ).back().bytes[1], 0);
    for (PeerState* p : {&PeerOfA(), &PeerOfB()}) {
        EXPECT_FALSE(p->connected);
        EXPECT_EQ(p->disconnect_time, kStartSeconds + 2 + 10);
    }
    // Both records go in the first walk after that time.
    RunUntil(129);
    EXPECT_TRUE(a.Peer(b.Address()));
    EXPECT_TRUE(b.Peer(a.Address()));
    RunUntil(130);
    EXPECT_EQ(a.Peer(b.Address()), nullptr);
    EXPECT_EQ(b.Peer(a.Address()), nullptr);
    EXPECT_FALSE(a.events.back().withRecord);
    EXPECT_FALSE(b.events.back().withRecord);
    EXPECT_NE(a.DumpState("").find("knownhosts (0) - 1 created, 1 deleleted."), std::string::npos);
    // Nothing more goes out.
    const size_t sent = a.sent.size() + b.sent.size();
    RunUntil(200);
    EXPECT_EQ(a.sent.size() + b.sent.size(), sent);
}

TEST_F(Maintenance, DisconnectWaitsForAcknowledgements) {
    network.hold = [](const Wire& w) { return w.Class() == kSEQ; };
    ASSERT_TRUE(a.SendReliable("last words", 10, b.Address()));
    a.Disconnect(b.Address());
    RunUntil(45);
    EXPECT_TRUE(a.SentOfClass(kDISCREQ).empty());
    EXPECT_GT(PeerOfA().sent.Count(), 0u);
    network.hold = nullptr;
    network.held.clear();
    for (int p = 46; p < 300 && a.SentOfClass(kDISCREQ).empty(); ++p) {
        RunUntil(p);
        if (!a.SentOfClass(kDISCREQ).empty()) {
            EXPECT_EQ(PeerOfA().sent.Count(), 0u);
        }
    }
    ASSERT_EQ(a.SentOfClass(kDISCREQ).size(), 1u);
    ASSERT_EQ(b.TakeReceived().size(), 1u);
}

TEST_F(Maintenance, PeerThatStillWantsUsIgnoresTheRequest) {
    ASSERT_TRUE(b.Connect(a.Address()));  // B's reference: a CONT
    EXPECT_EQ(PeerOfB().refcount, 1u);
    EXPECT_EQ(b.SentOfClass(kCONT).size(), 1u);
    network.Run();
    a.Disconnect(b.Address());
    Timeline fromA;
    RunUntil(1300, a, {kDISCREQ}, fromA);
    // Asked again while B stays connected: due 61 s after each request, so sent in the walk a second later.
    EXPECT_EQ(fromA, (Timeline{{20, {kDISCREQ}}, {640, {kDISCREQ}}, {1260, {kDISCREQ}}}));
    EXPECT_TRUE(PeerOfA().connected);
    EXPECT_TRUE(PeerOfB().connected);
    EXPECT_TRUE(b.SentOfClass(kDISCREQ).empty());
    // A wants B again before the next request: nothing pending any more.
    ASSERT_TRUE(a.Connect(b.Address()));
    EXPECT_EQ(PeerOfA().disconnect_time, 0);
}

TEST_F(Maintenance, DisconnectedByThePeer) {
    // B goes away: A (which wants B) gets new keys and wins B back through probe, echo and handshake.
    b.Shutdown();
    network.Run();
    PeerState& pa = PeerOfA();
    EXPECT_FALSE(pa.connected);
    EXPECT_EQ(pa.disconnect_time, 0);
    RunUntil(20);
    EXPECT_GE(a.SentOfClass(kPROBE).size(), 1u);
    EXPECT_GE(b.SentOfClass(kECHO).size(), 1u);
    EXPECT_TRUE(pa.connected);
    ASSERT_TRUE(b.Peer(a.Address()));
    EXPECT_TRUE(PeerOfB().connected);

    // A goes away: B (no reference) lets the record go two seconds later.
    a.Shutdown();
    network.Run();
    PeerState& pb = PeerOfB();
    EXPECT_FALSE(pb.connected);
    EXPECT_EQ(pb.disconnect_time, kStartSeconds + 2 + 2);
    RunUntil(60);
    EXPECT_EQ(b.Peer(a.Address()), nullptr);

    // A DISC from an address without a record only tells the hook.
    const sockaddr_in stranger = zeltest::Endpoint(0x0A0000EE, 99);
    network.Inject(Wire{stranger, b.Address(), Sealed(" DSC", kDISC)});
    network.Run();
    ASSERT_FALSE(b.events.empty());
    EXPECT_TRUE(SameAddress(b.events.back().address, stranger));
    EXPECT_FALSE(b.events.back().withRecord);
}

TEST_F(Maintenance, ProbeEchoAndContinueVectors) {
    const sockaddr_in stranger = zeltest::Endpoint(0x0A0000EE, 99);
    auto mailTo = [&](const sockaddr_in& to) {
        network.Run();
        std::vector<std::string> mail;
        for (const Wire& w : network.strays)
            if (SameAddress(w.to, to)) mail.push_back(w.bytes);
        network.strays.clear();
        return mail;
    };
    const std::string probe = Sealed(MakeZeroByteDatagram(), kPROBE);
    const std::string echo = Sealed(MakeZeroByteDatagram(), kECHO);
    const std::string cont = Sealed(MakeZeroByteDatagram(), kCONT);
    EXPECT_EQ(probe, std::string("\x84\x00", 2));
    EXPECT_EQ(echo, std::string("\x8D\x00", 2));
    EXPECT_EQ(cont, std::string("\x67\x00", 2));

    // A probe from an unknown address is echoed; from a peer whose record holds no reference as well.
    network.Inject(Wire{stranger, a.Address(), probe});
    EXPECT_EQ(mailTo(stranger), std::vector<std::string>{echo});
    size_t echoes = b.SentOfClass(kECHO).size();
    Inject(a, b, probe);
    network.Run();
    EXPECT_EQ(b.SentOfClass(kECHO).size(), echoes + 1);
    // A peer that holds a reference answers CONT and counts it as a sign of life.
    PeerOfA().retrys = 2;
    Inject(b, a, probe);
    network.Run();
    EXPECT_EQ(a.SentOfClass(kCONT).size(), 1u);
    EXPECT_EQ(PeerOfA().retrys, 1);

    // CONT: from an unknown address a RST; while connected it cancels a pending disconnect.
    network.Inject(Wire{stranger, a.Address(), cont});
    EXPECT_EQ(mailTo(stranger), std::vector<std::string>{std::string("\x1eRST")});
    PeerOfB().disconnect_time = kStartSeconds + 30;
    PeerOfB().retrys = 3;
    Inject(a, b, cont);
    network.Run();
    EXPECT_EQ(PeerOfB().disconnect_time, 0);
    EXPECT_EQ(PeerOfB().retrys, 2);

    // Not connected: ignored while waiting for an ACK, otherwise the peer is reset (A wants B: a CON).
    PeerState& pa = PeerOfA();
    pa.connected = false;
    pa.WFA = true;
    size_t cons = a.SentOfClass(kCON).size();
    HandleOne(b, a, cont);
    EXPECT_EQ(a.SentOfClass(kCON).size(), cons);
    pa.WFA = false;
    HandleOne(b, a, cont);
    EXPECT_EQ(a.SentOfClass(kCON).size(), cons + 1);
    network.Run();
    EXPECT_TRUE(pa.connected);

    // ECHO: a wanted peer that is not connected gets a CON; anything else is ignored.
    cons = a.SentOfClass(kCON).size();
    Inject(b, a, echo);
    network.Run();
    EXPECT_EQ(a.SentOfClass(kCON).size(), cons);
    pa.connected = false;
    HandleOne(b, a, echo);
    EXPECT_EQ(a.SentOfClass(kCON).size(), cons + 1);
    network.Run();
    EXPECT_TRUE(pa.connected);
    echoes = a.sent.size();
    network.Inject(Wire{stranger, a.Address(), echo});
    network.Run();
    EXPECT_EQ(a.sent.size(), echoes);
}

TEST_F(Maintenance, DisconnectRequestVectors) {
    const sockaddr_in stranger = zeltest::Endpoint(0x0A0000EE, 99);
    // From an unknown address: " DSC".
    network.Inject(Wire{stranger, b.Address(), Sealed(MakeDisconnectRequest(true), kDISCREQ)});
    network.DeliverInFlight();
    ASSERT_TRUE(b.ReceiveOne());
    EXPECT_EQ(b.sent.back().bytes, "\x5D" "DSC");

    // A wanted peer that asks for an answer: only a sign of life.
    PeerState& pa = PeerOfA();
    pa.retrys = 2;
    Inject(b, a, Sealed(MakeDisconnectRequest(true), kDISCREQ));
    network.Run();
    EXPECT_TRUE(pa.connected);
    EXPECT_EQ(pa.retrys, 1);
    // A 1-byte request and a wish of 0x80 want no answer: the wanted peer let go, so start over.
    for (const std::string& request : {std::string(" ", 1), std::string(" \x80", 2)}) {
        const size_t cons = a.SentOfClass(kCON).size();
        HandleOne(b, a, Sealed(request, kDISCREQ));
        EXPECT_FALSE(pa.connected);
        EXPECT_EQ(a.SentOfClass(kCON).size(), cons + 1);
        network.Run();
        ASSERT_TRUE(pa.connected);
    }

    // A peer without a reference that still has datagrams unacknowledged: the disconnect waits for them.
    network.hold = [](const Wire& w) { return IsReliableClass(w.Class()); };
    PeerState& pb = PeerOfB();
    pb.free_send_spots = 15;
    ASSERT_TRUE(b.SendReliable("pending", 7, a.Address()));
    Inject(a, b, Sealed(MakeDisconnectRequest(true), kDISCREQ));
    network.Run();
    EXPECT_TRUE(pb.connected);
    EXPECT_EQ(pb.disconnect_time, kStartSeconds + 1);
    EXPECT_TRUE(b.SentOfClass(kDISCREQ).empty());
}

TEST_F(Maintenance, TwentyPingsPerWalk) {
    ASSERT_NO_FATAL_FAILURE(ConnectOthers(24));
    // Nothing reaches A any more, so every peer stays due.
    const sockaddr_in self = a.Address();
    network.hold = [self](const Wire& w) { return SameAddress(w.to, self); };
    std::map<int, size_t> pings;
    for (int p = 1; p <= 31; ++p) {
        const size_t before = Count(a.sent, kPNG) + Count(a.sent, kWRAPPNG);
        RunUntil(p);
        const size_t n = Count(a.sent, kPNG) + Count(a.sent, kWRAPPNG);
        if (n > before) pings[p] = n - before;
    }
    // The five left over go in the next 100-ms pass; the twenty served sit that walk out.
    EXPECT_EQ(pings, (std::map<int, size_t>{{20, 20}, {21, 5}, {30, 20}, {31, 5}}));
    // Table order: the last five of the second walk are the ones the first walk left over.
    const auto all = a.SentOfClass(kPNG);
    ASSERT_EQ(all.size(), 25u);
    for (size_t i = 0; i < 20; ++i)
        for (size_t j = 20; j < 25; ++j)
            EXPECT_TRUE(ZELNet::SocketAddressLess()(all[i].to, all[j].to));
}

// Records leave the table during the walk; the walk goes on with the others.
TEST_F(Maintenance, SeveralPeersLeaveInOneWalk) {
    ASSERT_NO_FATAL_FAILURE(ConnectOthers(6));
    RunUntil(1);  // the first walk after Connect passes everyone by
    Silence(a);
    std::vector<sockaddr_in> leaving, staying;
    int i = 0;
    for (const auto& other : others) {
        PeerState& p = *a.Peer(other->Address());
        ASSERT_TRUE(p.connected);
        p.refcount = 0;
        if (i % 3 == 0) {
            p.connected = false;  // disconnect done, record due to go
            p.disconnect_time = kStartSeconds - 1;
            leaving.push_back(other->Address());
        } else if (i % 3 == 1) {
            p.retrys = 5;  // lost
            leaving.push_back(other->Address());
        } else {
            p.retrys = 1;  // due a ping
            staying.push_back(other->Address());
        }
        ++i;
    }
    RunUntil(20);
    for (const sockaddr_in& gone : leaving) EXPECT_EQ(a.Peer(gone), nullptr);
    for (const sockaddr_in& kept : staying) {
        ASSERT_NE(a.Peer(kept), nullptr);
        size_t pings = 0;
        for (const Wire& w : a.SentOfClass(kPNG)) pings += SameAddress(w.to, kept);
        EXPECT_EQ(pings, 1u);
    }
    EXPECT_NE(a.DumpState("").find("knownhosts (3) - 7 created, 4 deleleted."), std::string::npos);
}

TEST_F(Maintenance, ClockSetBack) {
    Silence(b);  // so that no answer clears A's count between walks
    RunUntil(20);  // walks in passes 1, 10 and 20; the next is due at the start + 3 s
    PeerState& pa = PeerOfA();
    pa.retrys = 1;
    const size_t pings = a.SentOfClass(kPNG).size();
    RunUntil(21);
    EXPECT_EQ(a.SentOfClass(kPNG).size(), pings);
    // A minute back: the next pass walks at once.
    clock.SetUnixTime(kStartSeconds + 2 - 60, 200000);
    RunUntil(22);
    EXPECT_EQ(a.SentOfClass(kPNG).size(), pings + 1);
    // And the walks go on from the new time: pass 29 reaches its next second.
    RunUntil(28);
    EXPECT_EQ(a.SentOfClass(kPNG).size() + a.SentOfClass(kWRAPPNG).size(), pings + 1);
    RunUntil(29);
    EXPECT_EQ(a.SentOfClass(kPNG).size() + a.SentOfClass(kWRAPPNG).size(), pings + 2);

    // A pending disconnect more than 60 s ahead of the clock is due.
    a.Disconnect(b.Address());
    const int64_t due = pa.disconnect_time;
    clock.SetUnixTime(due - 120);
    RunUntil(30);
    EXPECT_EQ(a.SentOfClass(kDISCREQ).size(), 1u);
}

// Without the thread, Tick maintains every 100 ms of the millisecond clock, across its wrap.
TEST_F(Maintenance, TickAcrossTheWrapOfTheMillisecondClock) {
    PeerState& pa = PeerOfA();
    clock.SetTickMs(0xFFFFFFFFu - 120);
    a.Tick();  // the first Tick maintains at once
    EXPECT_EQ(pa.free_send_spots, UDPConnection::kSendSpotsPerPass);
    pa.free_send_spots = 0;
    clock.AdvanceMs(99);
    a.Tick();
    EXPECT_EQ(pa.free_send_spots, 0);
    clock.AdvanceMs(30);  // past the wrap, 129 ms after the last pass
    a.Tick();
    EXPECT_EQ(pa.free_send_spots, UDPConnection::kSendSpotsPerPass);
    pa.free_send_spots = 0;
    clock.AdvanceMs(99);
    a.Tick();
    EXPECT_EQ(pa.free_send_spots, 0);
    clock.AdvanceMs(1);  // exactly 100 ms
    a.Tick();
    EXPECT_EQ(pa.free_send_spots, UDPConnection::kSendSpotsPerPass);
    // Tick also reads what waits.
    Inject(b, a, Sealed(MakePingAnswer(0), kPAK));
    network.DeliverInFlight();
    pa.retrys = 3;
    a.Tick();
    EXPECT_EQ(pa.retrys, 0);
}

TEST_F(Maintenance, NothingToDoWithoutPeers) {
    a.Shutdown();
    const size_t sent = a.sent.size();
    RunUntil(30);
    EXPECT_EQ(a.sent.size(), sent);
}

}  // namespace
