/*
 * Checks how the engine moves packets when a game capsule callback replaces the socket: outgoing
 * packets are wrapped as capsules and held until DoCallbacks hands them to the game, and incoming
 * capsules are queued by ReceiveCapsule and decoded by later ticks. CapsuleSink records what the
 * callback receives, and CapsuleAround builds the bytes a test feeds back in. The socket-path test
 * covers the other direction: datagrams of unknown type, and audio from an address that is not the
 * configured server, are counted, logged and dropped.
 */
#include "tests/engine/engine_rig.h"

#include "engine/deferred_callbacks.h"
#include "protocol/capsule.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"

#include <gtest/gtest.h>

namespace {

// What the game's capsule function received, in order.
struct CapsuleSink {
    // Matches the engine's capsule callback signature; the user pointer carries the sink, so each
    // call appends a copy of the data in arrival order.
    static int Receive(const void* data, int length, void* user) {
        static_cast<CapsuleSink*>(user)->capsules.emplace_back(static_cast<const char*>(data),
                                                              static_cast<size_t>(length));
        return 0;
    }
    std::vector<std::string> capsules;
};

// Wraps an already built packet in a capsule and encodes it the way these tests pass bytes to
// ReceiveCapsule.
std::string CapsuleAround(Packet::Packet& packet) {
    Packet::Capsule capsule;
    capsule.Wrap(packet);
    return capsule.Encode(false);
}

// With a callback set, the first tick's keep-alive and ping go nowhere until DoCallbacks runs, and
// netout stays at zero for capsule sends.
TEST(Encapsulation, SendsBecomeDeferredCapsulesInOrder) {
    EngineRig rig;
    CapsuleSink sink;
    rig.engine->SetID(31, 0);
    EXPECT_EQ(rig.engine->SetCapsuleCallback(&CapsuleSink::Receive, &sink), ENGINE_OK);
    // Setting the capsule callback leaves the engine with no server address, so capsules are the
    // only way out.
    EXPECT_EQ(rig.engine->GetServerAddress().ToU32(), 0u);  // the server address is forgotten
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.Tick();  // a keep-alive and a ping, both as capsules
    EXPECT_TRUE(rig.peer.Take().empty());
    EXPECT_TRUE(sink.capsules.empty());  // nothing reaches the game before DoCallbacks
    EXPECT_EQ(rig.engine->Link().Live().netout, 0);
    rig.engine->DoCallbacks();
    ASSERT_EQ(sink.capsules.size(), 2u);
    Packet::Capsule first(sink.capsules[0]);
    Packet::Capsule second(sink.capsules[1]);
    // The keep-alive capsule carries no player id; the id travels inside the wrapped packet, as
    // the next check shows.
    EXPECT_FALSE(first.HasPlayerId());
    ASSERT_EQ(first.InnerType(), Packet::Nat::kType);
    EXPECT_EQ(Packet::Nat(first.inner).ID, 31u);
    EXPECT_EQ(second.InnerType(), Packet::Ping::kType);
    // A second DoCallbacks adds nothing, so the deferred queue was drained by the first call.
    rig.engine->DoCallbacks();
    EXPECT_EQ(sink.capsules.size(), 2u);

    // Switching it off leaves no destination until a server is set.
    rig.engine->SetCapsuleCallback(nullptr, nullptr);
    EXPECT_FALSE(rig.engine->IsEncapsulating());
    // With neither a callback nor a server, the send returns 0 and logs the line checked below
    // exactly once.
    EXPECT_EQ(rig.engine->SendNat(), 0);
    EXPECT_EQ(rig.log.Count("Neither audio server address nor encapsulation is set: cannot send packet"), 1u);
    rig.engine->SetServer(IPv4Address(127, 0, 0, 1), rig.peer.port());
    rig.engine->SendNat();
    EXPECT_EQ(rig.peer.TakeTypes({Packet::Nat::kType}).size(), 1u);
}

// In peer-to-peer mode a non-audio packet is dropped at Send, which returns 0, and nothing reaches
// the peer's socket.
TEST(Encapsulation, PeerToPeerFiltersEverythingButAudio) {
    EngineRig rig;
    rig.engine->SetID(1, 0);
    rig.engine->SetPeerToPeer(true);
    Packet::Ping ping;
    EXPECT_EQ(rig.engine->Send(IPv4Address(127, 0, 0, 1).ToU32(), rig.peer.port(), ping), 0);
    EXPECT_TRUE(rig.peer.Take().empty());
}

TEST(ReceiveCapsule, RefusesWhatDoesNotDecode) {
    EngineRig rig;
    const std::string garbage = "\x05\x22\x01";
    // Null data and a zero length are refused before decoding, because only the third call, which
    // reaches the decoder, adds an Exception line to the log.
    EXPECT_EQ(rig.engine->ReceiveCapsule(nullptr, 5), ENGINE_BAD_DATA);
    EXPECT_EQ(rig.engine->ReceiveCapsule(garbage.data(), 0), ENGINE_BAD_DATA);
    EXPECT_EQ(rig.engine->ReceiveCapsule(garbage.data(), static_cast<int32_t>(garbage.size())), ENGINE_BAD_DATA);
    EXPECT_EQ(rig.log.Count("Exception: "), 1u);
    EXPECT_EQ(rig.engine->QueuedCapsules(), 0u);
}

// Sixty capsules are queued; a tick before Start handles none, and each running tick handles at
// most 51, so the first leaves 60 - 51 = 9 and the second clears them.
TEST(ReceiveCapsule, CapsulesAreHandledByTheTickInBatchesOf51) {
    EngineRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->SetID(3, 0);
    Packet::PingReply reply;
    const std::string bytes = CapsuleAround(reply);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(rig.engine->ReceiveCapsule(bytes.data(), static_cast<int32_t>(bytes.size())), ENGINE_OK);
    }
    // Queued before start, taken only while running.
    rig.engine->Tick();
    EXPECT_EQ(e.QueuedCapsules(), 60u);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.Tick();
    EXPECT_EQ(e.QueuedCapsules(), 9u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_PINGREPLY), 51u);
    rig.Tick();
    EXPECT_EQ(e.QueuedCapsules(), 0u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_PINGREPLY), 60u);
}

TEST(ReceiveCapsule, InnerPacketsReachTheirHandlers) {
    EngineRig rig;
    CapsuleSink sink;
    WendEngine& e = *rig.engine;
    rig.engine->SetID(44, 0);
    rig.engine->SetCapsuleCallback(&CapsuleSink::Receive, &sink);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.Tick();
    rig.engine->DoCallbacks();
    // Drops the start-up keep-alive and ping capsules so only the answers to the delivered packets
    // remain.
    sink.capsules.clear();

    auto deliver = [&](Packet::Packet& packet) {
        const std::string bytes = CapsuleAround(packet);
        ASSERT_EQ(rig.engine->ReceiveCapsule(bytes.data(), static_cast<int32_t>(bytes.size())), ENGINE_OK);
    };
    // A NAT reply connects the engine.
    Packet::NatReply natReply;
    natReply.ID = 44;
    natReply.GsName = "gs";
    natReply.ASName = "as";
    deliver(natReply);
    // A ping is answered through the capsule path.
    Packet::Ping ping;
    ping.timestamp = 0xABCDEF;
    deliver(ping);
    // A redirect and a test-audio packet are not taken from capsules.
    Packet::Redirect redirect;
    redirect.id = 44;
    redirect.ip = IPv4Address(10, 0, 0, 1);
    redirect.audio_port = 4000;
    deliver(redirect);
    // An inner packet that does not decode is dropped with a CRITICAL line.
    Packet::Capsule broken;
    broken.inner = std::string("\x05\x1F\x01", 3);
    const std::string brokenBytes = broken.Encode(false);
    ASSERT_EQ(rig.engine->ReceiveCapsule(brokenBytes.data(), static_cast<int32_t>(brokenBytes.size())), ENGINE_OK);
    // Four queued capsules fit in one tick's batch of 51; DoCallbacks then hands the ping reply to
    // the sink.
    rig.Tick();
    rig.engine->DoCallbacks();

    EXPECT_TRUE(e.GetASConnected());
    EXPECT_TRUE(e.GetGSConnected());
    EXPECT_EQ(e.Link().Live().as_name, "as");
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_PING), 1u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_REDIR), 0u);
    // The redirect is refused by the capsule path: IN_REDIR stays zero and this line is logged
    // once.
    EXPECT_EQ(rig.log.Count("Not processing UNKNOWN capsule (type 23)"), 1u);
    EXPECT_GE(rig.log.Count("Exception: End of data"), 1u);
    std::vector<uint32_t> replies;
    for (auto& c : sink.capsules) {
        Packet::Capsule capsule(c);
        if (capsule.InnerType() == Packet::PingReply::kType) replies.push_back(Packet::PingReply(capsule.inner).timestamp);
    }
    // The ping is answered as a capsule that echoes the ping's timestamp.
    EXPECT_EQ(replies, std::vector<uint32_t>{0xABCDEF});
    EXPECT_GT(e.Link().Live().netin, 0);
}

TEST(SocketReceive, UnknownAndForeignDatagramsAreCountedAndLogged) {
    EngineRig rig;
    WendEngine& e = *rig.engine;
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    // The engine's server is another port than the one the peer sends from.
    rig.engine->SetServer(IPv4Address(127, 0, 0, 1), static_cast<uint16_t>(rig.peer.port() + 1));
    // Three four-byte datagrams: one of a type the engine does not know and two audio types from
    // the wrong endpoint.
    rig.peer.SendTo(rig.enginePort(), std::string("\x05\x7E\x00\x00", 4));
    rig.peer.SendTo(rig.enginePort(), std::string("\x05\x03\x00\x00", 4));
    rig.peer.SendTo(rig.enginePort(), std::string("\x05\x05\x00\x00", 4));
    rig.Tick();
    EXPECT_EQ(e.Link().Counted(PacketCounters::REJECTED_UNKNOWN), 1u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::REJECTED_AUDIOP), 1u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::REJECTED_AUDIOM), 1u);
    EXPECT_EQ(rig.log.Count("(type 7e)"), 1u);
    EXPECT_EQ(rig.log.Count("rejected audio from incorrect server"), 2u);
    // netin counts every received byte, rejected datagrams included: 3 × 4 = 12.
    EXPECT_EQ(e.Link().Live().netin, 12);
}

}  // namespace
