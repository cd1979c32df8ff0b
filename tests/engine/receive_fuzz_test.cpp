// Random and corrupted datagrams at the voice socket and as capsules: nothing crashes, every datagram is
// taken, and each one is counted at most once.
#include "tests/engine/engine_rig.h"

#include "protocol/capsule.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

// A datagram that starts like an audio-server packet of a chosen type, with random or cut-short fields.
std::string RandomDatagram(std::mt19937& rng, const std::vector<std::string>& valid) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::string d;
    if (pick(rng) < 4) {
        // A valid packet, cut short or with bytes flipped.
        d = valid[std::uniform_int_distribution<size_t>(0, valid.size() - 1)(rng)];
        if (pick(rng) < 5 && d.size() > 2) d.resize(std::uniform_int_distribution<size_t>(2, d.size() - 1)(rng));
        for (int i = 0; i < pick(rng) % 3 && d.size() > 2; ++i) {
            d[std::uniform_int_distribution<size_t>(2, d.size() - 1)(rng)] ^= static_cast<char>(1 + pick(rng));
        }
    } else {
        static const uint8_t kTypes[] = {0x00, 0x01, 0x03, 0x04, 0x05, 0x19, 0x1A, 0x1F, 0x23, 0x34, 0x35,
                                         0x36, 0x37, 0x38, 0x7F};
        const size_t n = std::uniform_int_distribution<size_t>(0, 64)(rng);
        d.push_back(pick(rng) < 8 ? 5 : static_cast<char>(pick(rng)));
        d.push_back(static_cast<char>(kTypes[std::uniform_int_distribution<size_t>(0, sizeof kTypes - 1)(rng)]));
        for (size_t i = 0; i < n; ++i) d.push_back(static_cast<char>(rng()));
    }
    return d;
}

TEST(ReceiveFuzz, RandomDatagramsAreTakenAndCountedAtMostOnce) {
    const int total = std::getenv("ZEL_ENGINE_FUZZ_LONG") ? 100000 : 10000;
    EngineRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->SetID(5, 0);
    // A lane to play into, so that audio that decodes runs the whole playback path.
    e.Lanes().AddOutput(1, HostedOutputLane());
    e.Lanes().SetDefaultOutput(1);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    Packet::NatReply reply;
    reply.ID = 5;
    reply.GsName = "gs";
    Packet::Ping ping;
    ping.timestamp = 1;
    Packet::PingReply pingReply;
    const std::vector<std::string> valid = {reply.Encode(false), ping.Encode(false), pingReply.Encode(false)};

    std::mt19937 rng(12345);
    int sent = 0;
    int capsulesAccepted = 0;
    while (sent < total) {
        for (int i = 0; i < WendEngine::kMaxPacketsPerTick && sent < total; ++i, ++sent) {
            const std::string d = RandomDatagram(rng, valid);
            rig.peer.SendTo(rig.enginePort(), d);
            // The same bytes as a capsule's inner packet.
            Packet::Capsule capsule;
            capsule.inner = d;
            const std::string c = capsule.Encode(false);
            capsulesAccepted += rig.engine->ReceiveCapsule(c.data(), static_cast<int32_t>(c.size())) == ENGINE_OK;
        }
        rig.Tick();
        rig.peer.Take();
        rig.engine->DoCallbacks();
    }
    rig.Tick();
    EXPECT_EQ(capsulesAccepted, total);
    EXPECT_EQ(e.QueuedCapsules(), 0u);
    uint64_t counted = 0;
    for (auto c : {PacketCounters::IN_NATREPLY, PacketCounters::IN_PING, PacketCounters::IN_PINGREPLY,
                   PacketCounters::IN_AUDIO, PacketCounters::IN_AUDIOP, PacketCounters::IN_AUDIOM,
                   PacketCounters::IN_TAUDIO, PacketCounters::REJECTED_AUDIOP, PacketCounters::REJECTED_AUDIOM,
                   PacketCounters::REJECTED_UNKNOWN, PacketCounters::REJECTED_SENDER}) {
        counted += e.Link().Counted(c);
    }
    EXPECT_LE(counted, static_cast<uint64_t>(2 * total));
    EXPECT_GT(e.Link().Counted(PacketCounters::IN_NATREPLY), 0u);
    EXPECT_GT(e.Link().Counted(PacketCounters::REJECTED_UNKNOWN), 0u);
    // Only audio that was counted in can have played: a packet plays once, with at most a jitter
    // buffer's worth of concealment before it.
    const uint64_t audioIn = e.Link().Counted(PacketCounters::IN_AUDIO) + e.Link().Counted(PacketCounters::IN_AUDIOP) +
                             e.Link().Counted(PacketCounters::IN_AUDIOM) + e.Link().Counted(PacketCounters::IN_TAUDIO);
    EXPECT_LE(rig.lanes.played.size(), 10 * audioIn);
    // The engine still answers its server after all that (random redirects may have moved it).
    rig.engine->SetServer(IPv4Address(127, 0, 0, 1), rig.peer.port());
    const uint32_t pings = e.Link().Counted(PacketCounters::IN_PING);
    rig.peer.SendTo(rig.enginePort(), valid[1]);
    rig.Tick();
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_PING), pings + 1);
}

}  // namespace
