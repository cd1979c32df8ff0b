// A client engine on NULL fake devices against a small audio server on loopback: the keep-alive reaches the
// server and its reply connects the engine; the server's speech is decoded and played; the client's own
// packets reach the server with its talk targets.

#include "codec/codec_manager.h"
#include "protocol/audio_mono.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/no_audio.h"
#include "tests/engine/engine_rig.h"
#include "tests/engine/ice_client_rig.h"

namespace {

// The audio server's side of the client engine: keep-alives answered, speech sent as mono audio.
class LoopbackAudioServer {
public:
    // Answers every keep-alive that arrived; returns the keep-alives.
    std::vector<Packet::Nat> AnswerKeepAlives(const std::string& audioServer, const std::string& gameServer) {
        std::vector<Packet::Nat> keepAlives;
        for (std::string& bytes : Collect(Packet::Nat::kType)) {
            keepAlives.emplace_back(std::move(bytes));
            Packet::NatReply reply;
            reply.ID = keepAlives.back().ID;
            reply.ASName = audioServer;
            reply.GsName = gameServer;
            reply.Rate = 16000;
            reply.Codec = 21;
            peer.SendTo(clientPort, reply.Encode(false));
        }
        return keepAlives;
    }
    // One frame of speech for the listener's channel 0, encoded by a fresh encoder.
    void SendSpeech(uint16_t seq, float peak) {
        CodecManager* codecs = CodecManager::Instance();
        Codec* codec = codecs->CreateCodec(21);
        Packet::AudioMono packet;
        packet.seq_no = seq;
        Packet::AudioStream stream;
        stream.channel = 0;
        auto frame = SineFrame(peak, 300.0f);
        stream.payload.SetSamples(std::make_shared<std::vector<float>>(frame.get(), frame.get() + 960), 960, true);
        stream.payload.sample_rate = 16000;
        stream.payload.codec = codec;
        packet.streams.push_back(std::move(stream));
        peer.SendTo(clientPort, packet.Encode(false));
        codecs->DestroyCodec(codec);
    }
    // Everything the client sent since the last call, of one type.
    std::vector<std::string> Collect(uint8_t type) {
        for (std::string& d : peer.Take()) received.push_back(std::move(d));
        std::vector<std::string> out;
        std::vector<std::string> rest;
        for (std::string& d : received) {
            if (d.size() >= 2 && static_cast<uint8_t>(d[1]) == type) {
                out.push_back(std::move(d));
            } else {
                rest.push_back(std::move(d));
            }
        }
        received.swap(rest);
        return out;
    }

    TestPeer peer;
    uint16_t clientPort = 0;
    std::vector<std::string> received;
};

class NetworkTest : public ClientRig {
protected:
    NetworkTest() {
        clock.SetTickMs(100000);
        NullDevice("Network mic", true);
        NullDevice("Network sink", false);
    }
    // Tick passes covering ms milliseconds.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) Pass(10);
    }
    LoopbackAudioServer server;
};

TEST_F(NetworkTest, KeepAliveConnectsAndSpeechFlowsBothWays) {
    TestClient& client = MakeClient();
    ICEConfig config{0, "Net", "Network game"};
    ASSERT_EQ(client.Configure(&config, 0), ICE_NO_ERROR);
    ASSERT_EQ(client.Start(), ICE_NO_ERROR);
    ASSERT_EQ(client.SetName("Listener"), ICE_NO_ERROR);
    ASSERT_EQ(client.SetID(500, 0), ICE_NO_ERROR);
    ASSERT_EQ(client.SetServer("127.0.0.1", server.peer.port()), ICE_NO_ERROR);
    server.clientPort = client.GetStats().local_port;
    ASSERT_NE(server.clientPort, 0);
    WendEngine& e = *client.Engine();

    // The engine's 30 ms tick runs from the tick manager and sends the keep-alive.
    Run(60);
    const std::vector<Packet::Nat> keepAlives = server.AnswerKeepAlives("loopback-as", "loopback-gs");
    ASSERT_GE(keepAlives.size(), 1u);
    EXPECT_EQ(keepAlives[0].ID, 500u);
    EXPECT_EQ(keepAlives[0].Name, "Listener");
    Run(1100);
    EXPECT_TRUE(e.GetASConnected());
    EXPECT_TRUE(e.GetGSConnected());
    ICEStats stats = client.GetStats();
    EXPECT_STREQ(stats.audio_server_name, "loopback-as");
    EXPECT_STREQ(stats.game_server_name, "loopback-gs");
    EXPECT_EQ(stats.running, 1u);

    // The server's speech, one frame every 60 ms, is decoded and played on the NULL sink's lane.
    const uint32_t before = e.Link().Counted(PacketCounters::IN_AUDIOM);
    for (uint16_t seq = 1; seq <= 20; ++seq) {
        server.SendSpeech(seq, 0.5f);
        Run(60);
    }
    EXPECT_EQ(e.Link().Counted(PacketCounters::IN_AUDIOM) - before, 20u);
    EXPECT_EQ(e.Link().Counted(PacketCounters::LOSS_AUDIO), 0u);
    stats = client.GetStats();
    EXPECT_GT(stats.bytes_in, 20u * 10u);
    ASSERT_GE(stats.output_level_count, 1u);
    EXPECT_GT(stats.output_levels[0], 0.0f) << "decoded speech reached the output lane";

    // The client talks: a change of talk targets goes to the server with the NULL microphone's (silent)
    // frames, then the engine falls quiet again.
    server.Collect(Packet::NoAudio::kType);
    const uint8_t targets[2] = {1, 4};
    ASSERT_EQ(client.OnlyTalkInto(targets, 2), ICE_NO_ERROR);
    Run(600);
    std::vector<std::string> quiet = server.Collect(Packet::NoAudio::kType);
    for (std::string& d : server.Collect(Packet::NoAudio::kTypeWithFlags)) quiet.push_back(std::move(d));
    ASSERT_EQ(quiet.size(), 3u);
    for (const std::string& bytes : quiet) {
        Packet::NoAudio packet(bytes);
        EXPECT_EQ(packet.client_id, 500u);
        EXPECT_EQ(packet.talking_set, (std::vector<uint8_t>{1, 4}));
    }
    EXPECT_GT(client.GetStats().bytes_out, 0u);
}

// The room's output level count: none before a voice has played, then the channels its render type renders.
TEST_F(NetworkTest, OutputLevelsCountTheChannelsOfTheRenderType) {
    const DeviceGUID sink = Listed("Network sink");
    const struct {
        RenderType type;
        uint32_t channels;
    } rows[] = {{RENDER_MONO, 1}, {RENDER_51, 5}, {RENDER_HEADPHONE, 2}, {RENDER_VIRTUAL_SPEAKER, 2}, {RENDER_71, 7}};
    uint16_t seq = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        TestClient& client = MakeClient();
        ICEConfig config{0, "Net", "Network game"};
        ASSERT_EQ(client.Configure(&config, 0), ICE_NO_ERROR);
        ASSERT_EQ(client.Start(), ICE_NO_ERROR);
        ASSERT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, sink, 0, row.type), ICE_NO_ERROR);
        ASSERT_EQ(client.SetID(500, 0), ICE_NO_ERROR);
        ASSERT_EQ(client.SetServer("127.0.0.1", server.peer.port()), ICE_NO_ERROR);
        server.clientPort = client.GetStats().local_port;
        Run(60);
        server.AnswerKeepAlives("loopback-as", "loopback-gs");
        Run(1100);
        EXPECT_EQ(client.GetStats().output_level_count, 0u);
        for (int frame = 0; frame < 5; ++frame) {
            server.SendSpeech(seq++, 0.5f);
            Run(60);
        }
        EXPECT_EQ(client.GetStats().output_level_count, row.channels);
        Destroy(client);
    }
}

TEST_F(NetworkTest, NoKeepAliveWithoutAPlayerId) {
    TestClient& client = MakeClient();
    ASSERT_EQ(client.Start(), ICE_NO_ERROR);
    ASSERT_EQ(client.SetServer("127.0.0.1", server.peer.port()), ICE_NO_ERROR);
    Run(200);
    EXPECT_TRUE(server.Collect(Packet::Nat::kType).empty());
    ASSERT_EQ(client.SetID(77, 0), ICE_NO_ERROR);
    Run(60);
    EXPECT_EQ(server.Collect(Packet::Nat::kType).size(), 1u) << "a new id is announced at the next tick";
}

}  // namespace
