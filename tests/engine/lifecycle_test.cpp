/*
 * Runs a WendEngine inside an EngineRig and follows it from start to destruction: the order in
 * which lanes start, stop and are released, how a failed device start is rolled back, and what
 * happens without a socket. Other tests move a manual clock to check when keep-alives (Nat) and
 * pings reach the peer, what a pause drops and discards, the event handle that signals queued log
 * lines, and ticks run from a TickManager. The rig records device calls in lanes.calls, the peer's
 * datagrams through peer.Take, and log lines in log.
 */
#include "tests/engine/engine_rig.h"

#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "foundation/tick_manager.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Outputs are added as 7 then 3 but start as 3 then 7, and every output starts before any input; a
// second Start on a running engine returns ENGINE_OK without touching a device.
TEST(EngineStart, StartsLanesInIdOrderAndOnlyOnce) {
    EngineRig rig;
    WendEngine& e = *rig.engine;
    e.Lanes().AddOutput(7, HostedOutputLane());
    e.Lanes().AddOutput(3, HostedOutputLane());
    e.Lanes().AddInput(2, nullptr);
    EXPECT_EQ(rig.engine->Start(), ENGINE_OK);
    EXPECT_EQ(rig.lanes.calls, (Lines{"StartPlay 3", "StartPlay 7", "StartCapture 2"}));
    rig.lanes.calls.clear();
    EXPECT_EQ(rig.engine->Start(), ENGINE_OK);
    EXPECT_TRUE(rig.lanes.calls.empty());
    EXPECT_TRUE(e.IsRunning());
}

struct StartFailure {
    const char* name;
    bool failOutput;
    bool failInput;
    EngineResult result;
    Lines calls;
    const char* line;
};

// Lane 2 or lane 6 fails to start. Only lanes that had already started are stopped, the failing
// one is not, and a playback failure means no capture is tried; the engine ends not running with
// one error line.
TEST(EngineStart, AFailingDeviceStopsWhatWasStarted) {
    const StartFailure cases[] = {
        {"playback", true, false, ENGINE_PLAYBACK_START_FAILED,
         {"StartPlay 1", "StartPlay 2", "StopPlay 1"}, "Failed to start playback"},
        {"record", false, true, ENGINE_RECORD_START_FAILED,
         {"StartPlay 1", "StartPlay 2", "StartCapture 5", "StartCapture 6", "StopPlay 1", "StopPlay 2",
          "StopCapture 5"},
         "Failed to start record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        WendEngine& e = *rig.engine;
        e.Lanes().AddOutput(1, HostedOutputLane());
        e.Lanes().AddOutput(2, HostedOutputLane());
        e.Lanes().AddInput(5, nullptr);
        e.Lanes().AddInput(6, nullptr);
        if (c.failOutput) rig.lanes.failPlay[2] = true;
        if (c.failInput) rig.lanes.failCapture[6] = true;
        EXPECT_EQ(rig.engine->Start(), c.result);
        EXPECT_EQ(rig.lanes.calls, c.calls);
        EXPECT_FALSE(e.IsRunning());
        EXPECT_EQ(rig.log.Count(c.line), 1u);
    }
}

TEST(EngineStart, WithoutSocketNothingStartsOrSends) {
    EngineRig rig(false);
    WendEngine& e = *rig.engine;
    e.Lanes().AddOutput(1, HostedOutputLane());
    rig.engine->SetID(42, 0);
    // With no socket, Start returns ENGINE_SOCKET_BIND_FAILED before any device call, and the
    // later frame, tick and SendNat put nothing on the wire; "No voice socket" is logged at least
    // twice.
    EXPECT_EQ(rig.engine->Start(), ENGINE_SOCKET_BIND_FAILED);
    EXPECT_TRUE(rig.lanes.calls.empty());
    rig.Frame(1, 0.5f, true);
    rig.Tick();
    EXPECT_EQ(rig.engine->SendNat(), 0);  // a keep-alive is built, but goes nowhere
    EXPECT_EQ(e.Link().Counted(PacketCounters::OUT_AUDIO), 0u);
    EXPECT_TRUE(rig.peer.Take().empty());
    EXPECT_GE(rig.log.Count("No voice socket"), 2u);
}

TEST(EngineStop, StopsAndDestructionReleasesEveryLane) {
    EngineRig rig;
    WendEngine& e = *rig.engine;
    e.Lanes().AddOutput(1, HostedOutputLane());
    e.Lanes().AddInput(4, nullptr);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.lanes.calls.clear();
    EXPECT_EQ(rig.engine->Stop(), ENGINE_OK);
    EXPECT_FALSE(e.IsRunning());
    EXPECT_EQ(rig.lanes.calls, (Lines{"StopPlay 1", "StopCapture 4"}));
    rig.lanes.calls.clear();
    // Destruction first repeats a full stop, outputs then inputs, and then stops and releases each
    // lane in turn, even though Stop already ran.
    rig.engine.reset();
    EXPECT_EQ(rig.lanes.calls, (Lines{"StopPlay 1", "StopCapture 4", "StopPlay 1", "ReleaseOutputLane 1",
                                      "StopCapture 4", "ReleaseInputLane 4"}));
}

// Types of the keep-alive and the ping among what the peer received.
size_t CountType(const std::vector<std::string>& datagrams, uint8_t type) {
    // Byte 1 of each datagram is its type; a datagram of one byte or less counts for no type.
    size_t n = 0;
    for (const auto& d : datagrams) n += d.size() > 1 && static_cast<uint8_t>(d[1]) == type;
    return n;
}

TEST(EngineSchedule, KeepAlivesPingsAndHousekeepingFollowTheWallClock) {
    EngineRig rig;
    rig.engine->SetID(77, 0);
    rig.engine->SetName("player");
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);

    // The first tick sends both at once.
    rig.Tick();
    auto got = rig.peer.Take();
    ASSERT_EQ(CountType(got, Packet::Nat::kType), 1u);
    EXPECT_EQ(CountType(got, Packet::Ping::kType), 1u);
    std::string natBytes;
    // Keeps the last Nat datagram of the tick so its fields can be decoded.
    for (auto& d : got) if (static_cast<uint8_t>(d[1]) == Packet::Nat::kType) natBytes = d;
    Packet::Nat nat(natBytes);
    EXPECT_EQ(nat.ID, 77u);
    EXPECT_EQ(nat.Name, "player");
    EXPECT_EQ(nat.Codec, 21);
    EXPECT_EQ(nat.Rate, 16000u);
    EXPECT_EQ(nat.StrMax, 3);
    EXPECT_EQ(nat.StrPref, 3);

    // Over the next 10 s in 30 ms ticks: keep-alives every 5 s, pings every 2 s.
    size_t nats = 0, pings = 0;
    // 334 ticks of 30 ms reach 10.02 s past the first send: keep-alives at 5 s and 10 s give 2,
    // pings at 2, 4, 6, 8 and 10 s give 5.
    for (int i = 0; i < 334; ++i) {
        rig.Tick();
        auto d = rig.peer.Take();
        nats += CountType(d, Packet::Nat::kType);
        pings += CountType(d, Packet::Ping::kType);
    }
    EXPECT_EQ(nats, 2u);
    EXPECT_EQ(pings, 5u);
    // Nobody answered: housekeeping has set the ping to 9999 and dropped the connection.
    EXPECT_EQ(rig.engine->Link().Live().ping, 9999);
    EXPECT_FALSE(rig.engine->GetASConnected());

    // The clock goes back 20 s: the next tick sends both at once and re-bases the schedule.
    rig.clock.AdvanceMs(-20000);
    rig.engine->Tick();
    got = rig.peer.Take();
    EXPECT_EQ(CountType(got, Packet::Nat::kType), 1u);
    EXPECT_EQ(CountType(got, Packet::Ping::kType), 1u);
    rig.Tick();
    EXPECT_TRUE(rig.peer.Take().empty());

    // A clock going back by less than two intervals only delays the schedule.
    rig.clock.AdvanceMs(-4000);
    rig.engine->Tick();
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 0u);
}

TEST(EngineSchedule, NoKeepAliveBeforeThePlayerIdAndOneAtOnceAfterSetName) {
    EngineRig rig;
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.Tick();
    // With no player id set, ticks send no keep-alive; SetID and SetName each make one due on the
    // next tick, and the tick in between sends none.
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 0u);
    rig.engine->SetID(5, 0);
    rig.Tick();
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 1u);
    rig.Tick();
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 0u);
    rig.engine->SetName("again");
    rig.Tick();
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 1u);
}

TEST(EngineSchedule, StoppedEngineSendsNothingAndKeepsItsFrames) {
    EngineRig rig;
    // The engine was never started: the frame stays in Captured and the tick sends nothing.
    rig.engine->SetID(5, 0);
    rig.engine->Lanes().AddInput(1, nullptr);
    rig.Frame(1, 0.5f, true);
    rig.Tick();
    EXPECT_TRUE(rig.peer.Take().empty());
    EXPECT_EQ(rig.engine->Captured().Size(), 1u);
}

TEST(EnginePause, PauseStopsTrafficAndResumeDrainsTheSocket) {
    EngineRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->SetID(9, 0);
    e.Lanes().AddInput(1, nullptr);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.Tick();
    rig.peer.Take();

    // Pausing logs the pause and the silence added to all lanes, drops the captured frame even 10
    // s later, and refuses capture from lane 1.
    rig.engine->Pause(true);
    EXPECT_EQ(rig.log.Count("Pausing engine"), 1u);
    EXPECT_EQ(rig.log.Count("Adding Silence to all"), 1u);
    rig.Frame(1, 0.5f, true);
    rig.clock.AdvanceMs(10000);
    rig.engine->Tick();
    EXPECT_TRUE(rig.peer.Take().empty());  // no keep-alive, no ping, no audio
    EXPECT_EQ(e.Captured().Size(), 0u);       // the frame was dropped
    EXPECT_FALSE(rig.engine->AcceptsCaptureFrom(1));

    // A reply that arrives during the pause is stale: resuming discards it.
    Packet::NatReply reply;
    reply.ID = 9;
    reply.GsName = "gs";
    reply.ASName = "as";
    rig.peer.SendTo(rig.enginePort(), reply.Encode(false));
    // The reply is already waiting on the socket when Pause(false) runs; IN_NATREPLY stays 0 and
    // the engine stays unconnected, so the reply was discarded, not handled.
    rig.engine->Pause(false);
    EXPECT_EQ(rig.log.Count("Unpause engine"), 1u);
    EXPECT_TRUE(rig.engine->AcceptsCaptureFrom(1));
    rig.Tick();
    EXPECT_FALSE(e.GetASConnected());
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_NATREPLY), 0u);
    // The keep-alive is due at once after resuming.
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 1u);

    // The same reply now connects the engine.
    rig.peer.SendTo(rig.enginePort(), reply.Encode(false));
    // The same reply sent after resuming connects both AS and GS.
    rig.Tick();
    EXPECT_TRUE(e.GetASConnected());
    EXPECT_TRUE(e.GetGSConnected());
}

TEST(EngineEvent, TickSignalsQueuedLogLines) {
    platform::ManualClock clock;
    platform::ScopedClockSource use(clock);
    zeltest::LogCapture log;
    // Built by hand outside EngineRig, with its own manual clock, capturing logger and socket; the
    // engine is configured but never started.
    auto logger = std::make_shared<Logger>(DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, false);
    auto socket = NetworkSocket::Create(logger.get(), 0);
    auto engine = WendEngine::Create(1, logger, nullptr);
    engine->Configure(socket.get());
    platform::NativeHandle handle{};
    engine->GetEventHandle(&handle);
    EXPECT_FALSE(AnyEventSignalled(&handle, 1));
    engine->Pause(true);  // logs a line that waits for the game's DoCallbacks
    engine->Tick();
    // Pause queues a log line; Tick signals the handle, and DoCallbacks, which passes queued lines
    // to the game, resets it.
    EXPECT_TRUE(AnyEventSignalled(&handle, 1));
    engine->DoCallbacks();
    EXPECT_FALSE(AnyEventSignalled(&handle, 1));
    EXPECT_GE(log.Count("Pausing engine"), 1u);
}

}  // namespace

namespace {

TEST(EngineTicks, RunFromTheTickManagerWithTheEngineAsRock) {
    EngineRig rig;
    rig.engine->SetID(3, 0);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    TickManager ticks;
    // Each callback gets the engine as its user pointer, and Register returns 0 on success; the 30
    // ms advance makes the 30 ms TickCallback due, which sends the first keep-alive.
    ASSERT_EQ(ticks.Register(&WendEngine::PlaybackTickCallback, rig.engine.get(), 10), 0);
    ASSERT_EQ(ticks.Register(&WendEngine::TickCallback, rig.engine.get(), 30), 0);
    rig.clock.AdvanceMs(30);
    ticks.Tick();
    EXPECT_EQ(CountType(rig.peer.Take(), Packet::Nat::kType), 1u);
    EXPECT_EQ(ticks.Unregister(&WendEngine::TickCallback, rig.engine.get()), 0);
    EXPECT_EQ(ticks.Unregister(&WendEngine::PlaybackTickCallback, rig.engine.get()), 0);
}

}  // namespace
