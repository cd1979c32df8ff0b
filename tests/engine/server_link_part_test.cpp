// The audio-server link on its own, sending into a recording transport on a stepped clock: schedules,
// keep-alives and their fallback, replies, redirects, the sender checks and the statistics.
#include "engine/server_link.h"

#include "foundation/logger.h"
#include "foundation/resource_lock.h"
#include "platform/clock.h"
#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"
#include "tests/engine/recorded_link.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

namespace {

// Pins the stepped clock for the fixture's lifetime; useClock is declared after clock, so it is
// built from a clock that already exists and is destroyed before it. The link, the recording
// transport out and the log capture come from RecordedLink.
struct LinkFixture : RecordedLink {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    const IPv4Address home{10, 0, 0, 1};

    // Every test starts at tick 50000 ms, on home:4000, as player 77 with game 0, so 77 is this
    // player in the reply tests.
    LinkFixture() {
        clock.SetTickMs(50000);
        link.SetServer(home, 4000);
        link.SetID(77, 0);
    }
    // Passing an empty gs name builds a reply that names no game server, which connects the audio
    // server only.
    Packet::NatReply Reply(uint64_t id, const char* gs = "gs") {
        Packet::NatReply reply;
        reply.ID = id;
        reply.GsName = gs;
        reply.ASName = "as";
        return reply;
    }
    // Sets only the address and the audio port, the two fields the link's redirect checks read.
    Packet::Redirect RedirectTo(IPv4Address ip, uint16_t port) {
        Packet::Redirect redirect;
        redirect.ip = ip;
        redirect.audio_port = port;
        return redirect;
    }
};

// A pointer to a member function lets one set of steps check all three schedules.
TEST(ServerLinkPart, SchedulesComeDueAndRestartWhenTheClockGoesBack) {
    struct Case {
        const char* name;
        bool (ServerLink::*due)(int64_t);
        int64_t period;  // s; a due time more than twice as far ahead restarts it
    };
    const Case cases[] = {{"keep-alive", &ServerLink::NatDue, 5}, {"ping", &ServerLink::PingDue, 2},
                          {"housekeeping", &ServerLink::HousekeepingDue, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        const int64_t t = 1000;
        // A fresh schedule is due at the first query and then moves one period ahead, so asking
        // again at the same second is false.
        EXPECT_TRUE((f.link.*c.due)(t)) << "due at once";
        EXPECT_FALSE((f.link.*c.due)(t));
        EXPECT_FALSE((f.link.*c.due)(t + c.period - 1));
        // For the keep-alive, with t = 1000 and period 5: 1004 waits and 1005 is due, which moves
        // the due time to 1010.
        EXPECT_TRUE((f.link.*c.due)(t + c.period));
        // Now due at t + 2 periods: a clock that went back further than two periods restarts at once.
        const int64_t next = t + 2 * c.period;
        // With period 5, next is 1010 and twoPeriods is 10: asking at 1000 leaves the due time
        // exactly two periods ahead and waits, while 999 is further than that and restarts at
        // once.
        const int64_t twoPeriods = 2 * std::max<int64_t>(c.period, 1);
        EXPECT_FALSE((f.link.*c.due)(next - twoPeriods)) << "exactly two periods ahead still waits";
        EXPECT_TRUE((f.link.*c.due)(next - twoPeriods - 1));
    }
    LinkFixture f;
    // The keep-alive is now due at 1005, so each true answer below comes only from the change just
    // made, well inside the 5 s period.
    EXPECT_TRUE(f.link.NatDue(1000));
    f.link.SetName("Ann");
    EXPECT_TRUE(f.link.NatDue(1001)) << "a new name is announced at the next tick";
    f.link.SetID(5, 0);
    EXPECT_TRUE(f.link.NatDue(1002));
    f.link.KeepAliveNow();
    EXPECT_TRUE(f.link.NatDue(1003));
}

TEST(ServerLinkPart, KeepAlivesCarryThePlayerAndNeedAnId) {
    LinkFixture f;
    f.link.SetName("Ann");
    f.link.SetID(12345, 7);
    // SendNat takes the codec and the stream count; it returns 0 and sends one packet to the
    // current server endpoint.
    ASSERT_EQ(f.link.SendNat(20, 3), 0);
    ASSERT_EQ(f.out.sent.size(), 1u);
    EXPECT_EQ(f.out.sent[0].to, (IPv4Endpoint{f.home, 4000}));
    Packet::Nat nat(f.out.sent[0].bytes);
    // The game id goes into the top 16 bits: 12345 + (7 << 48).
    EXPECT_EQ(nat.ID, 12345u + (uint64_t{7} << 48));
    EXPECT_EQ(nat.Name, "Ann");
    EXPECT_EQ(nat.Codec, 20);
    // The rate is not an argument, so 16000 comes from the link's own settings; the stream count
    // fills both StrMax and StrPref.
    EXPECT_EQ(nat.Rate, 16000u);
    EXPECT_EQ(nat.StrMax, 3);
    EXPECT_EQ(nat.StrPref, 3);
    EXPECT_EQ(f.link.Counted(PacketCounters::OUT_NAT), 1u);
    // Each sent keep-alive adds one to the unanswered count, which a reply from the server clears.
    EXPECT_EQ(f.link.NatUnanswered(), 1u);

    // Without a player id SendNat returns -1, sends nothing and leaves the unanswered count alone.
    f.link.SetID(ServerLink::kPlayerIdUnset, 0);
    EXPECT_EQ(f.link.SendNat(20, 3), -1);
    EXPECT_EQ(f.out.sent.size(), 1u);
    EXPECT_EQ(f.link.NatUnanswered(), 1u);
}

TEST(ServerLinkPart, RepliesConnectOnlyForThisPlayer) {
    LinkFixture f;
    // A reply for another player is logged with its id and is neither counted nor connecting.
    EXPECT_FALSE(f.link.OnNatReply(f.Reply(78)));
    EXPECT_FALSE(f.link.AsConnected());
    EXPECT_EQ(f.log.Count("NAT reply contains invalid playerid: 78"), 1u);
    EXPECT_EQ(f.link.Counted(PacketCounters::IN_NATREPLY), 0u);

    // One keep-alive is sent first so that the reply visibly clears the unanswered count from 1 to
    // 0.
    f.link.SendNat(21, 3);
    // OnNatReply returns true only when the link goes from not connected to connected.
    EXPECT_TRUE(f.link.OnNatReply(f.Reply(77, ""))) << "the first reply after none";
    EXPECT_TRUE(f.link.AsConnected());
    EXPECT_FALSE(f.link.GsConnected()) << "no game server named";
    EXPECT_EQ(f.link.NatUnanswered(), 0u);
    // A reply while already connected returns false, yet its names are still taken, which is how
    // the game server becomes connected here.
    EXPECT_FALSE(f.link.OnNatReply(f.Reply(77))) << "already connected";
    EXPECT_TRUE(f.link.GsConnected());
    EXPECT_EQ(f.link.Live().gs_name, "gs");
    EXPECT_EQ(f.link.Live().as_name, "as");
}

TEST(ServerLinkPart, HousekeepingFallsBackToThePreviousServerAfterThreeUnansweredKeepAlives) {
    LinkFixture f;
    f.link.OnNatReply(f.Reply(77));
    // Without a previous server the link only counts as lost.
    for (int i = 0; i < 3; ++i) f.link.SendNat(21, 3);
    // Three unanswered keep-alives make housekeeping drop the connection and its audio-server
    // name, but with no previous server there is nowhere to go.
    f.link.Housekeeping();
    EXPECT_FALSE(f.link.AsConnected());
    EXPECT_EQ(f.link.Server(), f.home);
    EXPECT_EQ(f.link.Live().as_name, "");

    f.link.OnNatReply(f.Reply(77));
    const IPv4Address away(10, 0, 0, 2);
    // An accepted redirect records the current server as previous and starts unconnected on the
    // new one.
    ASSERT_TRUE(f.link.OnRedirect(f.RedirectTo(away, 4100)));
    EXPECT_EQ(f.link.Server(), away);
    EXPECT_EQ(f.link.PreviousServer(), f.home);
    EXPECT_FALSE(f.link.AsConnected());
    for (int i = 0; i < 2; ++i) f.link.SendNat(21, 3);
    f.link.Housekeeping();
    EXPECT_EQ(f.link.Server(), away) << "two unanswered are not enough";
    f.link.SendNat(21, 3);
    // The third unanswered keep-alive reaches the limit, and the address and port 4000 of the
    // previous server come back together.
    f.link.Housekeeping();
    EXPECT_EQ(f.link.Server(), f.home);
    EXPECT_EQ(f.link.ServerPort(), 4000);
    EXPECT_EQ(f.link.PreviousServer(), f.home) << "the previous server stays";
}

TEST(ServerLinkPart, RedirectsThatGoNowhereAreIgnored) {
    LinkFixture f;
    // Redirecting to the server already in use is refused without the address warning, since the
    // log count below covers only the other three.
    EXPECT_FALSE(f.link.OnRedirect(f.RedirectTo(f.home, 4000))) << "the server it is on";
    EXPECT_FALSE(f.link.OnRedirect(f.RedirectTo(IPv4Address(), 4000)));
    EXPECT_FALSE(f.link.OnRedirect(f.RedirectTo(IPv4Address(10, 0, 0, 2), 0)));
    // A multicast address is refused like the zero address and the zero port.
    EXPECT_FALSE(f.link.OnRedirect(f.RedirectTo(IPv4Address(224, 0, 0, 9), 4000)));
    EXPECT_EQ(f.log.Count("refused: not an audio server address"), 3u);
    // A refused redirect is not counted and leaves the server unchanged.
    EXPECT_EQ(f.link.Counted(PacketCounters::IN_REDIR), 0u);
    EXPECT_EQ(f.link.Server(), f.home);
}

TEST(ServerLinkPart, PingsMeasureTheRoundTripAndGoToNineNineNineNine) {
    LinkFixture f;
    // The counter advances 1000000 per millisecond here, so this is 8000 ms and the reply at 8031
    // ms measures 31 ms.
    f.clock.SetPerfCounter(int64_t{8000} * 1000000);
    f.link.SendPing();
    ASSERT_EQ(f.out.OfType(Packet::Ping::kType).size(), 1u);
    Packet::PingReply reply;
    // The reply echoes the timestamp carried by the sent ping.
    reply.timestamp = Packet::Ping(f.out.sent[0].bytes).timestamp;
    f.clock.SetPerfCounter(int64_t{8031} * 1000000);
    f.link.OnPingReply(reply);
    EXPECT_EQ(f.link.Live().ping, 31);
    reply.timestamp = 9000;  // from the future
    f.link.OnPingReply(reply);
    // 9000 is later than the current 8031, so the reply is ignored and the last figure stays.
    EXPECT_EQ(f.link.Live().ping, 31);
    // Three pings with no reply make the next housekeeping report 9999 instead of a stale round
    // trip.
    for (int i = 0; i < 3; ++i) f.link.SendPing();
    f.link.Housekeeping();
    EXPECT_EQ(f.link.Live().ping, 9999);

    // A ping is answered to where it came from, with its time.
    Packet::Ping ping;
    ping.timestamp = 444;
    const IPv4Endpoint peer{IPv4Address(127, 0, 0, 1), 5555};
    // The reply goes to the endpoint the ping came from, not to the configured server.
    f.link.OnPing(ping, peer.ToSockAddr());
    const auto replies = f.out.OfType(Packet::PingReply::kType);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].to, peer);
    EXPECT_EQ(Packet::PingReply(replies[0].bytes).timestamp, 444u);
}

TEST(ServerLinkPart, SenderChecks) {
    struct Case {
        uint8_t type;
        bool fromServer, peerAudio, allowed;
        PacketCounters::Counter counted;
    };
    // Audio from the server passes; positional audio with talkers and mono audio with dictionary
    // changes are refused from a peer with their own counters; plain audio needs a peer with peer
    // audio allowed, otherwise it counts as a wrong sender; a ping from outside the server is
    // refused even when peer audio is allowed.
    const Case cases[] = {
        {Packet::AudioPos::kType, true, false, true, PacketCounters::kCount},
        {Packet::AudioPos::kTypeWithTalkers, false, true, false, PacketCounters::REJECTED_AUDIOP},
        {Packet::AudioMono::kTypeWithDictChanges, false, true, false, PacketCounters::REJECTED_AUDIOM},
        {Packet::Audio::kType, false, false, false, PacketCounters::REJECTED_SENDER},
        {Packet::Audio::kType, false, true, true, PacketCounters::kCount},
        {Packet::DummyAudio::kType, false, true, true, PacketCounters::kCount},
        {Packet::Ping::kType, false, true, false, PacketCounters::REJECTED_SENDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        LinkFixture f;
        const IPv4Endpoint stranger{IPv4Address(10, 9, 9, 9), 1};
        EXPECT_EQ(f.link.SenderAllowed(c.type, c.fromServer, c.peerAudio, stranger, "tag"), c.allowed);
        // Summing every counter proves that exactly one counter moved on a refusal and none on a
        // pass.
        uint32_t total = 0;
        for (uint32_t n : f.link.Counters().counts) total += n;
        if (c.allowed) {
            EXPECT_EQ(total, 0u);
        } else {
            EXPECT_EQ(total, 1u);
            EXPECT_EQ(f.link.Counted(c.counted), 1u);
            // Each refusal writes the same warning with the caller's tag and the sender's
            // endpoint.
            EXPECT_EQ(f.log.Count("WARNING [tag]: Recieved from 10.9.9.9:1 - rejected audio from incorrect server"),
                      1u);
        }
    }
    LinkFixture f;
    // The port is compared as well as the address, so home on 4001 is not the server.
    EXPECT_TRUE(f.link.FromServer({f.home, 4000}));
    EXPECT_FALSE(f.link.FromServer({f.home, 4001}));
}

TEST(ServerLinkPart, TheOwnerReadsThePublishedCopy) {
    LinkFixture f;
    const float levels[3] = {0.1f, 0.2f, 0.3f};
    // The levels are stamped with tick 50000, the fixture's starting time.
    f.link.SetOutputLevels(levels, 3, 50000);
    f.link.SetLocalPort(6000);
    EngineStats stats;
    // GetStats reads only the published copy, so settings made before the first Publish are not
    // visible yet.
    EXPECT_EQ(f.link.GetStats(stats).output_level_count, 0u) << "nothing published yet";
    f.link.Publish(true);
    // Input counted after Publish stays out of the copy until the next Publish.
    f.link.AddNetIn(9);
    // At 50500 the levels are exactly 500 ms old and still shown; one millisecond later they read
    // as zero.
    f.clock.SetTickMs(50500);
    f.link.GetStats(stats);
    EXPECT_EQ(stats.output_level_count, 3u);
    EXPECT_EQ(stats.output_levels[2], 0.3f);
    EXPECT_EQ(stats.local_port, 6000);
    EXPECT_EQ(stats.netin, 0) << "counted after the copy";
    f.clock.SetTickMs(50501);
    EXPECT_EQ(f.link.GetStats(stats).output_levels[0], 0.0f) << "older than half a second";
    f.link.SetSocketPort(true, 6123);
    // A port reported by the socket replaces the one set with SetLocalPort.
    EXPECT_EQ(f.link.GetStats(stats).local_port, 6123) << "the socket's port wins";
    // Publishing with false clears the level count and also carries the netin of 9 counted
    // earlier.
    f.link.Publish(false);
    EXPECT_EQ(f.link.GetStats(stats).output_level_count, 0u) << "no default lane, no levels";
    EXPECT_EQ(stats.netin, 9);
}

}  // namespace
