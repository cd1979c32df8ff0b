// Received audio: sequence checks, the jitter-buffer index, concealment, lane volume and mute, sender checks
// and a lossy, jittery stream through the voice socket.
#include "tests/engine/engine_rig.h"

#include "codec/codec_manager.h"
#include "foundation/clock_time.h"
#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Encodes one frame with a fresh encoder of the codec into a positional packet with one stream per channel.
std::string PosPacket(uint16_t seq, const std::vector<uint8_t>& channels, uint16_t streamAngle = 0,
                      uint16_t listenerAngle = 0, CodecId codecId = 21, uint8_t flags = 0) {
    // Each channel gets its own new codec of the given id; the same 960-sample sine frame at 16
    // kHz becomes that channel's stream, all at one stream angle, with one listener angle and one
    // flags value for the whole packet.
    CodecManager* codecs = CodecManager::Instance();
    Packet::AudioPos pos;
    pos.seq_no = seq;
    pos.CliAng = listenerAngle;
    std::vector<Codec*> made;
    for (uint8_t channel : channels) {
        Codec* codec = codecs->CreateCodec(codecId);
        made.push_back(codec);
        Packet::AudioStreamPos stream;
        stream.channel = channel;
        stream.ChanAng = streamAngle;
        auto frame = SineFrame(0.3f);
        // The payload receives a shared copy of the frame's first 960 samples rather than the
        // frame itself.
        stream.payload.SetSamples(std::make_shared<std::vector<float>>(frame.get(), frame.get() + 960), 960, true);
        stream.payload.sample_rate = 16000;
        stream.payload.codec = codec;
        stream.payload.flags = flags;
        pos.streams.push_back(std::move(stream));
    }
    // The payloads hold raw pointers to the codecs, so the packet is encoded before the next line
    // destroys them.
    std::string bytes = pos.Encode(false);
    for (Codec* c : made) codecs->DestroyCodec(c);
    return bytes;
}

// An engine started with output lane 1 as its default lane; the lane records what it plays in
// lanes.played and its calls in lanes.calls.
struct ReceiveRig : EngineRig {
    explicit ReceiveRig(int32_t outputMode = 2) {
        clock.SetTickMs(100000);  // 0 would read as "no arrival yet"
        WendEngine& e = *engine;
        e.Lanes().AddOutput(1, HostedOutputLane(outputMode));
        e.Lanes().SetDefaultOutput(1);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
    }
    // Sends from the server peer, then advances 30 ms and ticks once, so the packet is received
    // and played within the same call.
    void Deliver(const std::string& bytes) {
        peer.SendTo(enginePort(), bytes);
        clock.AdvanceMs(30);
        engine->Tick();
    }
};

// Each case starts a fresh rig from a known last number. Per the table, last 100 and then 103
// misses 101 and 102, giving two losses and two concealed blocks. A gap of 104 means a reset with
// no concealment. An older number 95 is dropped and counted as out of order, and one block is
// still played. A number 21 back, or the wrap from 65535 to 0, is also treated as a reset.
TEST(SeqCheck, Table) {
    struct Case {
        const char* name;
        uint16_t last, seq;
        bool drop;
        uint32_t lost, outOfOrder, concealed;
        bool discontinuity;
        uint16_t lastAfter;
    };
    const Case cases[] = {
        {"next", 100, 101, false, 0, 0, 0, false, 101},
        {"last+3 conceals two", 100, 103, false, 2, 0, 2, false, 103},
        {"last+4 is a discontinuity", 100, 104, false, 0, 0, 0, true, 104},
        {"last-5 is dropped", 100, 95, true, 0, 1, 1, false, 100},
        {"last-21 is a discontinuity", 100, 79, false, 0, 0, 0, true, 79},
        {"wrap is a discontinuity", 65535, 0, false, 0, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveRig rig;
        WendEngine& e = *rig.engine;
        // Outside silence the numbers are checked; in silence any number is accepted, as the next
        // test shows.
        e.Jitter().SetInSilence(false);
        SetLastReceived(e, c.last);
        e.Jitter().SetDepth(2);
        // Channel 0 gets a stored decoder state, so concealment has a channel to play for.
        e.Decoders().SetState(0, {0.5f, 0.5f, 1});
        EXPECT_EQ(rig.engine->seq_check(c.seq), c.drop);
        EXPECT_EQ(e.Link().Counted(PacketCounters::LOSS_AUDIO), c.lost);
        EXPECT_EQ(e.Link().Counted(PacketCounters::OUT_OF_ORDER_AUDIO), c.outOfOrder);
        EXPECT_EQ(rig.lanes.played.size(), c.concealed);
        // A discontinuity shows as exactly one reset call on lane 1, and the table's other cases
        // expect none.
        const bool reset = std::count(rig.lanes.calls.begin(), rig.lanes.calls.end(), "ResetBuffers 1") == 1;
        EXPECT_EQ(reset, c.discontinuity);
        EXPECT_EQ(e.Jitter().LastSeq(), c.lastAfter);
    }
}

// A fresh rig starts in silence, so a jump from 100 to 5000 is taken as the new last number
// without resetting lane 1.
TEST(SeqCheck, InSilenceAcceptsAnyNumber) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    SetLastReceived(e, 100);
    EXPECT_TRUE(e.Jitter().InSilence());
    EXPECT_FALSE(rig.engine->seq_check(5000));
    EXPECT_EQ(e.Jitter().LastSeq(), 5000);
    EXPECT_TRUE(rig.lanes.calls.empty() || rig.lanes.calls.back() != "ResetBuffers 1");
}

// The index rules written out plainly, to compare the engine with.
struct JitterModel {
    // The index starts at 2. Two over-limit arrivals raise it by one, up to 8. A run of calm
    // arrivals under the next lower index's limit steps it down.
    uint32_t index = 2;
    int bad = 0;
    uint32_t downRun = 0;
    uint32_t lastArrival = 0;
    bool started = false;
    // kMax is the jitter limit in ms for each index. kNeed is the number of calm arrivals needed
    // to step down to that index.
    static constexpr int kMax[9] = {0, 0, 90, 150, 210, 270, 310, 390, 450};
    static constexpr uint32_t kNeed[9] = {~0u, 640, 640, 640, 1280, 1280, 1280, 1280, 1280};

    void Arrive(uint32_t now) {
        if (!started) {
            started = true;
            lastArrival = now;
            return;
        }
        // Jitter is how far the gap strays from the expected 60 ms. A 160 ms gap gives 100; a 20
        // ms gap gives 40. The unsigned subtraction keeps gaps right across a clock wrap.
        const int jitter = std::abs(static_cast<int>(now - lastArrival) - 60);
        lastArrival = now;
        // The step-down target never goes below 2. Index 3 targets 2, index 5 targets 4, and index
        // 2 targets itself.
        const uint32_t lower = std::max<uint32_t>(index > 1 ? index - 1 : 0, 2);
        // A late arrival breaks any calm run. It can never count as calm, because kMax rises with
        // the index.
        if (jitter > kMax[index]) {
            downRun = 0;
            if (++bad == 2) {
                bad = 0;
                if (index < 8) ++index;
            }
        }
        // Example: at index 3 the target is 2, so 640 arrivals with jitter under 90 ms bring the
        // index back to 2.
        if (index > 1 && jitter < kMax[lower] && ++downRun >= kNeed[lower]) {
            index = lower;
            downRun = 0;
        }
    }
};

TEST(JitterBuffer, IndexFollowsModelOnSteppedArrivals) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    JitterModel model;
    std::mt19937 rng(7);
    uint32_t seq = 1;
    e.Jitter().SetDepth(2);
    // Bursts of late packets raise the index; long calm runs bring it down again.
    auto arrive = [&](uint32_t gapMs) {
        // Each arrival moves the clock first, so the engine and the model both read the same
        // arrival time.
        rig.clock.AdvanceMs(gapMs);
        rig.engine->adjust_jitter_buffers(seq++);
        model.Arrive(GetTickMs());
        ASSERT_EQ(e.Jitter().Depth(), model.index) << "packet " << seq - 1;
    };
    arrive(60);
    int rises = 0;
    int falls = 0;
    for (int phase = 0; phase < 4; ++phase) {
        const uint32_t before = e.Jitter().Depth();
        // Gaps of 160 to 459 ms give jitter of 100 to 399, above every limit up to index 4, so
        // twelve of them raise the index at least once.
        for (int i = 0; i < 12; ++i) arrive(60 + 100 + static_cast<uint32_t>(rng() % 300));
        const uint32_t high = e.Jitter().Depth();
        rises += high > before;
        // Gaps of 60 to 79 ms give jitter under 20. The 1400 arrivals exceed the 1280 needed for
        // one step down.
        for (int i = 0; i < 1400; ++i) arrive(60 + static_cast<uint32_t>(rng() % 20));
        falls += e.Jitter().Depth() < high;
    }
    EXPECT_EQ(rises, 4);
    EXPECT_EQ(falls, 4);
}

TEST(JitterBuffer, TwoLatePacketsRaiseOneDoesNot) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->adjust_jitter_buffers(1);  // the first packet with number 1 measures against 60 ms
    rig.clock.AdvanceMs(160);
    // A 160 ms gap is 100 ms of jitter, over the 90 ms limit of index 2. One such arrival is not
    // yet enough to raise the index.
    rig.engine->adjust_jitter_buffers(2);
    EXPECT_EQ(e.Jitter().Depth(), 2u);
    rig.clock.AdvanceMs(160);
    rig.engine->adjust_jitter_buffers(3);
    EXPECT_EQ(e.Jitter().Depth(), 3u);
    // 640 calm packets under the lower limit bring it back.
    for (uint32_t s = 4; s < 4 + 639; ++s) {
        rig.clock.AdvanceMs(60);
        rig.engine->adjust_jitter_buffers(s);
    }
    EXPECT_EQ(e.Jitter().Depth(), 3u);
    rig.clock.AdvanceMs(60);
    rig.engine->adjust_jitter_buffers(4 + 639);
    EXPECT_EQ(e.Jitter().Depth(), 2u);
}

// The default output is pointed at lane 9, which was never added. The 300 ms gaps that would
// otherwise raise the index leave it at 2.
TEST(JitterBuffer, WithoutDefaultLaneTheIndexStays) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    e.Lanes().SetDefaultOutput(9);
    for (uint32_t s = 1; s < 10; ++s) {
        rig.clock.AdvanceMs(300);
        rig.engine->adjust_jitter_buffers(s);
    }
    EXPECT_EQ(e.Jitter().Depth(), 2u);
}

TEST(Concealment, PlaysFromLastDirectionWithTheChannelsOwnDecoder) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    // The channel's stream uses codec 20 while the engine captures with 21.
    rig.Deliver(PosPacket(10, {0}, 90, 0, 20));
    ASSERT_EQ(rig.lanes.played.size(), 1u);
    const ChannelState before = e.Decoders().State(0);
    EXPECT_EQ(before.lane, 1u);
    EXPECT_NEAR(before.x, -1.0f, 1e-3f);
    EXPECT_NEAR(before.y, 0.0f, 2e-3f);
    Codec* decoder = e.Decoders().Decoder(0);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetId(), 20);
    // Two packets lost: two concealed blocks, then the packet itself.
    rig.Deliver(PosPacket(13, {0}, 90, 0, 20));
    // One block from the first packet, two concealed blocks for 11 and 12, and one from packet 13
    // make four.
    EXPECT_EQ(rig.lanes.played.size(), 4u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::LOSS_AUDIO), 2u);
    // Concealment reuses the channel's own decoder object and keeps its last lane and direction.
    EXPECT_EQ(e.Decoders().Decoder(0), decoder);
    EXPECT_EQ(e.Decoders().State(0).lane, 1u);
    EXPECT_FLOAT_EQ(e.Decoders().State(0).x, before.x);
}

TEST(Concealment, ChannelMissingFromPacketIsForgotten) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    rig.Deliver(PosPacket(1, {0, 1}));
    EXPECT_EQ(e.Decoders().State(1).lane, 1u);
    // Channel 1 is absent from packet 2, so its state drops to lane 0 while channel 0 keeps lane
    // 1.
    rig.Deliver(PosPacket(2, {0}));
    EXPECT_EQ(e.Decoders().State(1).lane, 0u);
    EXPECT_EQ(e.Decoders().State(0).lane, 1u);
}

TEST(Receive, ChannelThreeIsRejectedAndDiffuseFlagRoutes) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    e.Lanes().AddOutput(2, HostedOutputLane());
    // Streams carrying flag 0x02 are routed to the added lane 2.
    e.Lanes().SetRoute(0x02, 2);
    rig.Deliver(PosPacket(1, {3}));
    EXPECT_TRUE(rig.lanes.played.empty());
    // Channel 3 is refused with a log line, and nothing is played.
    EXPECT_TRUE(rig.log.Count("Channel (3) is higher than max channel (3)") > 0u);
    rig.Deliver(PosPacket(2, {2}, 45, 0, 21, 0x02));
    ASSERT_EQ(rig.lanes.played.size(), 1u);
    EXPECT_EQ(rig.lanes.played[0].lane, 2u);
    EXPECT_EQ(e.Decoders().State(2).lane, 2u);
    // The routed stream ends up with x and y at zero even though its angle is 45.
    EXPECT_EQ(e.Decoders().State(2).x, 0.0f);
    EXPECT_EQ(e.Decoders().State(2).y, 0.0f);
}

TEST(Receive, ListenerAngleFromClientYawUnlessPacketHasNone) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    // Facing 90 with the turn measured at the set-up already decayed away.
    ASSERT_EQ(rig.engine->SetRotation(90, 0, 0), ENGINE_OK);
    // Decaying and publishing copy yaw 90 with no turn speed into the active rotation that receive
    // reads.
    e.Rotation().Decay(60.0f);
    e.Rotation().Publish();
    ASSERT_EQ(e.Rotation().Active().yaw, 90);
    ASSERT_EQ(e.Rotation().Active().roll_speed, 0.0f);
    // Stream at 90 against the client's yaw 90: straight ahead.
    rig.Deliver(PosPacket(1, {0}, 90, 0));
    // A listener angle of 0 in the packet makes the engine use the client yaw 90. Stream 90 minus
    // yaw 90 puts the stream straight ahead, at y near 1.
    EXPECT_NEAR(e.Decoders().State(0).y, 1.0f, 1e-3f);
    // Listener angle 361: 0, so the stream at 90 is to the side.
    rig.Deliver(PosPacket(2, {0}, 90, 361));
    EXPECT_NEAR(std::abs(e.Decoders().State(0).x), 1.0f, 1e-3f);
}

TEST(Playback, VolumeSquaresTheLevelAndMuteSilences) {
    // Each call builds a fresh rig, sets lane 1's volume and mute, plays four packets, and returns
    // the reported output level together with the peak of the last block.
    auto levelAt = [](float volume, bool muted) {
        ReceiveRig rig;
        WendEngine& e = *rig.engine;
        e.Lanes().Outputs().at(1).volume = volume;
        e.Lanes().Outputs().at(1).muted = muted;
        for (uint16_t s = 1; s <= 4; ++s) rig.Deliver(PosPacket(s, {0}));
        EXPECT_EQ(rig.lanes.played.size(), 4u);
        EXPECT_EQ(e.Link().Live().output_level_count, 1u);
        float peak = 0.0f;
        for (float v : rig.lanes.played.back().samples) peak = std::max(peak, std::abs(v));
        return std::pair<float, float>(e.Link().Live().output_levels[0], peak);
    };
    // Quiet enough that the limiter stays out of it.
    const auto unit = levelAt(0.25f, false);
    const auto twice = levelAt(0.5f, false);
    const auto muted = levelAt(1.0f, true);
    ASSERT_GT(unit.first, 0.0f);
    // Doubling the volume from 0.25 to 0.5 quadruples the reported level, so the level goes with
    // the square of the volume.
    EXPECT_NEAR(twice.first / unit.first, 4.0f, 0.05f);
    EXPECT_EQ(muted.first, 0.0f);
    EXPECT_EQ(muted.second, 0.0f);
}

TEST(Playback, ShortBlockRendersNothingAndMissingLaneIsReported) {
    ReceiveRig rig;
    std::vector<float> block(960, 0.1f);
    // The second block carries only 480 samples, and the whole call plays nothing, even though the
    // first block is full.
    std::vector<StreamBlock> blocks = {{0, 1, 960, block.data(), 0, 1}, {0, 1, 480, block.data(), 1, 1}};
    rig.engine->PlayOutput(blocks);
    EXPECT_TRUE(rig.lanes.played.empty());
    // The last field is the lane, as the log text shows. The block for the missing lane 5 is
    // reported and skipped, and the block for lane 1 still plays.
    blocks = {{0, 1, 960, block.data(), 0, 5}, {0, 1, 960, block.data(), 1, 1}};
    rig.engine->PlayOutput(blocks);
    ASSERT_EQ(rig.lanes.played.size(), 1u);
    EXPECT_EQ(rig.lanes.played[0].lane, 1u);
    EXPECT_TRUE(rig.log.Count("Stream is intended for non-existent lane 5") > 0u);
}

TEST(SenderChecks, ControlAndPlainAudioOnlyFromTheServer) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    TestPeer stranger;
    Packet::Ping ping;
    ping.timestamp = 3;
    Packet::Redirect redirect;
    redirect.ip = IPv4Address(127, 0, 0, 9);
    redirect.audio_port = 999;
    Packet::Audio audio;
    audio.seq_no = 1;
    Codec* codec = CodecManager::Instance()->CreateCodec(21);
    audio.payload.SetSamples(std::make_shared<std::vector<float>>(960, 0.1f), 960, true);
    audio.payload.sample_rate = 16000;
    audio.payload.codec = codec;
    const std::string audioBytes = audio.Encode(false);
    CodecManager::Instance()->DestroyCodec(codec);
    // All three packets come from an address other than the server and arrive before a single
    // tick.
    for (const std::string& d : {ping.Encode(false), redirect.Encode(false), audioBytes}) stranger.SendTo(rig.enginePort(), d);
    rig.Tick();
    EXPECT_EQ(e.Link().Counted(PacketCounters::REJECTED_SENDER), 3u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_PING), 0u);
    // The redirect is refused, so the server port stays the peer's. The ping is refused too, so
    // nothing is sent back to the stranger.
    EXPECT_EQ(e.GetServerPort(), rig.peer.port());
    EXPECT_TRUE(stranger.Take().empty());
    EXPECT_TRUE(rig.lanes.played.empty());
    // In loopback mode plain audio from anyone plays.
    e.SetLoopback(true);
    stranger.SendTo(rig.enginePort(), audioBytes);
    rig.Tick();
    // The audio counter reads 1, so the earlier refused audio was never counted as received.
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_AUDIO), 1u);
    EXPECT_EQ(rig.lanes.played.size(), 1u);
    // From the server, a ping is answered.
    rig.peer.SendTo(rig.enginePort(), ping.Encode(false));
    rig.Tick();
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_PING), 1u);
}

// Packets every 60 ms through a network that drops, duplicates, reorders and delays them; the engine ticks
// every 30 ms. Every packet period must be played, by the packet or by concealment.
TEST(LossyStream, PlaysContinuously) {
    ReceiveRig rig;
    WendEngine& e = *rig.engine;
    // The fixed seed makes the drops, duplicates and delays the same on every run.
    std::mt19937 rng(99);
    constexpr int kPackets = 1500;
    struct InFlight {
        uint32_t at;
        std::string bytes;
    };
    std::vector<InFlight> flight;
    int dropped = 0;
    for (int i = 0; i < kPackets; ++i) {
        const uint32_t sent = static_cast<uint32_t>(i) * 60;
        const std::string bytes = PosPacket(static_cast<uint16_t>(1000 + i), {0});
        // About 5 in 100 packets are dropped and about 2 in 100 are sent twice, 10 ms apart.
        // Delays of 20 to 89 ms vary by more than the 60 ms spacing, so packets can arrive out of
        // order.
        const int r = static_cast<int>(rng() % 100);
        if (r < 5) {
            ++dropped;
            continue;
        }
        const uint32_t delay = 20 + static_cast<uint32_t>(rng() % 70);
        flight.push_back({sent + delay, bytes});
        if (r >= 98) flight.push_back({sent + delay + 10, bytes});
    }
    // The stable sort orders packets by arrival time and keeps each duplicate after its first
    // copy.
    std::stable_sort(flight.begin(), flight.end(), [](const InFlight& a, const InFlight& b) { return a.at < b.at; });
    size_t next = 0;
    // Every 30 ms, the packets due by then are sent before the clock advances and the engine
    // ticks. The loop runs until the last packet has been sent.
    for (uint32_t now = 30; next < flight.size(); now += 30) {
        while (next < flight.size() && flight[next].at <= now) rig.peer.SendTo(rig.enginePort(), flight[next++].bytes);
        rig.clock.AdvanceMs(30);
        rig.engine->Tick();
    }
    const size_t played = rig.lanes.played.size();
    const uint32_t concealed =
        e.Link().Counted(PacketCounters::LOSS_AUDIO) + e.Link().Counted(PacketCounters::OUT_OF_ORDER_AUDIO);
    std::printf("lossy stream: %zu blocks played for %d packet periods, %.1f%% concealed, jitter index %u\n", played,
                kPackets, 100.0 * concealed / static_cast<double>(played), e.Jitter().Depth());
    // Each packet period is played once, by the packet or by concealment, with at most one period
    // short at the end.
    EXPECT_GE(played, static_cast<size_t>(kPackets - 1));
    // The number of duplicates is flight.size() minus the packets not dropped. Each duplicate may
    // add up to two blocks, and five more are allowed as slack.
    EXPECT_LE(played, static_cast<size_t>(kPackets) + 2 * (flight.size() - (kPackets - dropped)) + 5);
    // Every dropped packet must show up as a loss or as out of order.
    EXPECT_GE(concealed, static_cast<uint32_t>(dropped));
    EXPECT_GE(e.Jitter().Depth(), 2u);
}

}  // namespace
