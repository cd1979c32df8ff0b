/*
 * Runs the server link inside a whole engine built by EngineRig, with a test peer standing in for
 * the audio server. Deliver encodes a packet, sends it from that peer to the engine's port and
 * runs one Tick so the packet is handled before the test looks. What the engine sends is read back
 * from the peer, or from a second peer after a redirect. A stepped clock drives the keep-alive and
 * ping schedules, so a test can advance it to reach the fallback and the statistics refresh.
 */
#include "tests/engine/engine_rig.h"

#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"

#include <gtest/gtest.h>

namespace {

// The game id is OR-ed into the top 16 bits: 0x0001 | 2 gives 0x0003, and a player id whose top
// bits are already 0xFFFF keeps them whatever the game id.
TEST(ServerLink, SetIdCombinesThePlayerAndGameIds) {
    struct Case {
        uint64_t player;
        uint16_t game;
        uint64_t stored;
    };
    const Case cases[] = {
        {12345, 0, 12345},
        {12345, 7, 12345 + (uint64_t{7} << 48)},
        {0xFFFF000000000001ull, 7, 0xFFFF000000000001ull},
        {0x0001000000000002ull, 2, 0x0003000000000002ull},
        {0x00000000FFFFFFFFull, 0xFFFF, 0xFFFF0000FFFFFFFFull},
    };
    // One rig serves every case; each SetID replaces the previous id.
    EngineRig rig;
    for (const Case& c : cases) {
        EXPECT_EQ(rig.engine->SetID(c.player, c.game), ENGINE_OK);
        EXPECT_EQ(rig.engine->GetID(), c.stored) << c.player << " " << c.game;
    }
}

struct LinkRig : EngineRig {
    // Every LinkRig plays player 500 and fails the test if the engine does not start.
    LinkRig() {
        engine->SetID(500, 0);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
    }
    // The Tick right after sending is what lets the engine read and handle the packet before
    // Deliver returns.
    void Deliver(Packet::Packet& packet) {
        peer.SendTo(enginePort(), packet.Encode(false));
        engine->Tick();
    }
    Packet::NatReply Reply(uint64_t id, const char* gs = "gs") {
        Packet::NatReply r;
        r.ID = id;
        r.GsName = gs;
        r.ASName = "as1";
        return r;
    }
    // The server answers for this player; what the engine sent so far is taken.
    bool Answered() {
        auto reply = Reply(500);
        Deliver(reply);
        peer.Take();
        // The result tells whether the reply for player 500 left the engine connected to the audio
        // server.
        return engine->GetASConnected();
    }
};

TEST(ServerLink, NatRepliesForAnotherPlayerChangeNothing) {
    LinkRig rig;
    WendEngine& e = *rig.engine;
    auto wrong = rig.Reply(501);
    // A reply for player 501 neither connects nor is counted, and its id is logged.
    rig.Deliver(wrong);
    EXPECT_FALSE(e.GetASConnected());
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_NATREPLY), 0u);
    EXPECT_EQ(rig.log.Count("NAT reply contains invalid playerid: 501"), 1u);
    auto noGame = rig.Reply(500, "");
    // An empty game-server name connects to the audio server but not to a game server.
    rig.Deliver(noGame);
    EXPECT_TRUE(e.GetASConnected());
    EXPECT_FALSE(e.GetGSConnected());
    // Advancing a second and ticking refreshes the statistics copy before GetStats reads the
    // names.
    rig.clock.AdvanceMs(1000);
    rig.engine->Tick();
    EngineStats stats;
    rig.engine->GetStats(stats);
    EXPECT_EQ(stats.as_name, "as1");
    EXPECT_EQ(stats.gs_name, "");
    // The reported local port is the one the engine's socket is bound to.
    EXPECT_EQ(stats.local_port, rig.enginePort());
}

TEST(ServerLink, RedirectMovesToTheNewServerAndFallsBackWhenItStaysSilent) {
    LinkRig rig;
    WendEngine& e = *rig.engine;
    ASSERT_TRUE(rig.Answered());

    TestPeer second;
    // The engine moves to audio_port, as GetServerPort shows, so every target here is written as
    // that field.
    auto redirectTo = [&](IPv4Address ip, uint16_t port) {
        Packet::Redirect r;
        r.id = 500;
        r.ip = ip;
        r.port = 1;
        r.audio_port = port;
        rig.Deliver(r);
    };
    // Ignored: to the current server, to 0.0.0.0, or to port 0.
    redirectTo(IPv4Address(127, 0, 0, 1), rig.peer.port());
    redirectTo(IPv4Address(), second.port());
    redirectTo(IPv4Address(127, 0, 0, 1), 0);
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_REDIR), 0u);
    EXPECT_EQ(e.GetServerPort(), rig.peer.port());

    // The accepted redirect is counted, switches the port, drops the connection and sends a
    // keep-alive to the second peer at once.
    redirectTo(IPv4Address(127, 0, 0, 1), second.port());
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_REDIR), 1u);
    EXPECT_EQ(e.GetServerPort(), second.port());
    EXPECT_FALSE(e.GetASConnected());
    EXPECT_EQ(second.TakeTypes({Packet::Nat::kType}).size(), 1u);  // sent at once

    // Two more keep-alives (5 s apart) go unanswered; at the third unanswered one housekeeping moves back.
    for (int i = 0; i < 400 && e.GetServerPort() == second.port(); ++i) {
        // At 30 ms per tick the 400 steps cap the wait at 12 s, enough for the keep-alives 5 s
        // apart to reach three unanswered.
        rig.clock.AdvanceMs(30);
        rig.engine->Tick();
    }
    EXPECT_EQ(e.GetServerPort(), rig.peer.port());
    // At least three: the count reaches the fallback limit and is not cleared by moving back.
    EXPECT_GE(e.Link().NatUnanswered(), 3u);
    // The keep-alive sent at the redirect was already taken, so two more reach the second peer,
    // three unanswered in all.
    EXPECT_EQ(second.TakeTypes({Packet::Nat::kType}).size(), 2u);
    EXPECT_TRUE(e.Link().Live().as_name.empty());
    // The old server answers again and the engine is connected there.
    rig.clock.AdvanceMs(5000);
    rig.engine->Tick();
    EXPECT_GE(rig.peer.TakeTypes({Packet::Nat::kType}).size(), 1u);
    EXPECT_TRUE(rig.Answered());
    // The old server's answer clears the unanswered count.
    EXPECT_EQ(e.Link().NatUnanswered(), 0u);
}

// A redirect forged with the server's source address must not send the voice where no server can be.
TEST(ServerLink, RedirectsToAddressesNoServerCanHaveAreRefused) {
    struct Target {
        IPv4Address ip;
        uint16_t port;
        bool moves;
    };
    TestPeer second;
    const IPv4Address loopback(127, 0, 0, 1);
    // Refused: addresses whose first byte is 0, the multicast range from 224 to 239, the broadcast
    // address and port 0; only loopback on the second peer's port is accepted.
    const Target targets[] = {
        {IPv4Address(0, 0, 0, 0), 5000, false},
        {IPv4Address(0, 0, 44, 180), 41131, false},
        {IPv4Address(0, 255, 255, 255), 5000, false},
        {IPv4Address(224, 0, 0, 1), 5000, false},
        {IPv4Address(230, 1, 2, 3), 5000, false},
        {IPv4Address(239, 255, 255, 255), 5000, false},
        {IPv4Address(255, 255, 255, 255), 5000, false},
        {loopback, 0, false},
        {loopback, second.port(), true},
    };
    for (const Target& t : targets) {
        const std::string where = t.ip.ToString() + ":" + std::to_string(t.port);
        SCOPED_TRACE(where);
        // A new rig per target keeps counters, log and previous server from carrying over between
        // cases.
        LinkRig rig;
        WendEngine& e = *rig.engine;
        ASSERT_TRUE(rig.Answered());

        Packet::Redirect r;
        r.id = 500;
        r.ip = t.ip;
        r.port = 1;
        r.audio_port = t.port;
        rig.Deliver(r);
        // The warning quotes the refused target as address:port, the same text built into where.
        const size_t warnings =
            rig.log.Count("WARNING [WendEngine::handle_packet]: Redirect to " + where + " refused");
        if (!t.moves) {
            EXPECT_EQ(warnings, 1u);
            EXPECT_EQ(e.Link().Counted(PacketCounters::IN_REDIR), 0u);
            EXPECT_EQ(e.GetServerAddress(), loopback);
            EXPECT_EQ(e.GetServerPort(), rig.peer.port());
            // A refused redirect leaves no previous server, keeps the connection and sends no new
            // keep-alive.
            EXPECT_EQ(e.Link().PreviousServer(), IPv4Address());
            EXPECT_EQ(e.Link().PreviousPort(), 0u);
            EXPECT_TRUE(e.GetASConnected());
            EXPECT_TRUE(rig.peer.TakeTypes({Packet::Nat::kType}).empty());
            continue;
        }
        EXPECT_EQ(warnings, 0u);
        EXPECT_EQ(e.Link().Counted(PacketCounters::IN_REDIR), 1u);
        EXPECT_EQ(e.GetServerAddress(), t.ip);
        EXPECT_EQ(e.GetServerPort(), t.port);
        // An accepted one keeps the old server's port as the previous port for the fallback.
        EXPECT_EQ(e.Link().PreviousPort(), rig.peer.port());
        EXPECT_FALSE(e.GetASConnected());
        EXPECT_EQ(second.TakeTypes({Packet::Nat::kType}).size(), 1u);
    }
}

TEST(ServerLink, PingsAreAnsweredAndRoundTripsMeasured) {
    LinkRig rig;
    WendEngine& e = *rig.engine;
    rig.clock.SetPerfCounter(int64_t{5000} * 1000000);  // 5000 ms
    // This first tick sends the ping, stamped with the counter in milliseconds, 5000.
    rig.engine->Tick();
    auto pings = rig.peer.TakeTypes({Packet::Ping::kType});
    ASSERT_EQ(pings.size(), 1u);
    Packet::Ping ping(pings[0]);
    EXPECT_EQ(ping.timestamp, 5000u);
    // The reply arrives at 5042 ms, so the round trip is 42 ms.
    rig.clock.SetPerfCounter(int64_t{5042} * 1000000);
    Packet::PingReply reply;
    reply.timestamp = ping.timestamp;
    rig.Deliver(reply);
    // The ticks after the clock moves refresh the statistics that GetStats reads.
    rig.clock.AdvanceMs(1000);
    rig.engine->Tick();
    EngineStats stats;
    EXPECT_EQ(rig.engine->GetStats(stats).ping, 42);
    // A reply from the future leaves the figure alone.
    reply.timestamp = 9000;
    rig.Deliver(reply);
    rig.clock.AdvanceMs(1000);
    rig.engine->Tick();
    EXPECT_EQ(rig.engine->GetStats(stats).ping, 42);

    // The server's ping comes back to its sender with the same time.
    Packet::Ping serverPing;
    serverPing.timestamp = 777;
    // Deliver sends from rig.peer, so the answer must come back to that peer with the same
    // timestamp.
    rig.Deliver(serverPing);
    auto replies = rig.peer.TakeTypes({Packet::PingReply::kType});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Packet::PingReply(replies[0]).timestamp, 777u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::OUT_PINGREPLY), 1u);
}

TEST(ServerLink, StatisticsDropOutputLevelsOlderThanHalfASecond) {
    LinkRig rig;
    WendEngine& e = *rig.engine;
    // Output lane 4 is made the default, the lane whose levels the statistics show.
    e.Lanes().AddOutput(4, HostedOutputLane());
    e.Lanes().SetDefaultOutput(4);
    rig.clock.SetTickMs(10000);
    // Two levels of 0.5 stamped at tick 10000.
    SetOutputLevelsOf(e, 2, 0.5f, 10000);
    rig.engine->Tick();
    EngineStats stats;
    // At 10500 the levels are exactly half a second old and still shown; at 10501 both read as
    // zero.
    rig.clock.SetTickMs(10500);
    rig.engine->GetStats(stats);
    EXPECT_EQ(stats.output_level_count, 2u);
    EXPECT_EQ(stats.output_levels[1], 0.5f);
    rig.clock.SetTickMs(10501);
    rig.engine->GetStats(stats);
    EXPECT_EQ(stats.output_levels[0], 0.0f);
    EXPECT_EQ(stats.output_levels[1], 0.0f);
    // Without the default output lane the count is cleared at the next tick.
    e.Lanes().SetDefaultOutput(9);
    // Lane 9 was never added, so the default is missing when this tick publishes.
    rig.engine->Tick();
    EXPECT_EQ(rig.engine->GetStats(stats).output_level_count, 0u);
}

}  // namespace
