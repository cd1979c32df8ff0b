// The loopback audio server, driven by stand-in client engines: plain UDP sockets that send encoded audio
// packets and read what comes back.

#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/no_audio.h"
#include "protocol/ping.h"
#include "protocol/synced_dictionary.h"
#include "tests/support/wait_for.h"
#include "tools/loopback/audio_server_peer.h"
#include "tools/loopback/room_directory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace zelpeers {
namespace {

// A stand-in client engine on its own 127.0.0.1 port.
class Engine {
public:
    explicit Engine(uint16_t serverPort) : serverPort_(serverPort) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        endpoint_ = IPv4Endpoint::FromSockAddr(local);
    }
    ~Engine() { ::close(socket_); }

    const IPv4Endpoint& Endpoint() const { return endpoint_; }

    void Send(Packet::Packet& packet) {
        const std::string bytes = packet.Encode(false);
        const sockaddr_in to = IPv4Endpoint{IPv4Address(127, 0, 0, 1), serverPort_}.ToSockAddr();
        ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // Waits up to timeoutMs for one datagram and returns nullopt on timeout or on a poll or recv
    // error. The 65536-byte buffer is large enough for any UDP datagram and is cut down to the
    // received length.
    std::optional<std::string> Receive(int timeoutMs = 3000) {
        pollfd readable{socket_, POLLIN, 0};
        if (::poll(&readable, 1, timeoutMs) <= 0) return std::nullopt;
        std::string buffer(65536, '\0');
        const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // The next datagram of the given type, skipping others.
    std::optional<std::string> ReceiveType(std::initializer_list<uint8_t> types, int timeoutMs = 3000) {
        // At most 200 datagrams of other types are skipped. Each wait restarts the timeout, so the
        // whole call can take longer than timeoutMs.
        for (int i = 0; i < 200; ++i) {
            auto got = Receive(timeoutMs);
            if (!got) return std::nullopt;
            const uint8_t type = Packet::Packet::PeekType(*got, false);
            for (uint8_t t : types) {
                if (t == type) return got;
            }
        }
        return std::nullopt;
    }

    // All three AudioPos type codes are accepted (plain, with talkers, with dictionary changes),
    // and each is decoded by the same AudioPos constructor.
    std::optional<Packet::AudioPos> NextAudio(int timeoutMs = 3000) {
        auto got = ReceiveType({Packet::AudioPos::kType, Packet::AudioPos::kTypeWithTalkers,
                                Packet::AudioPos::kTypeWithDictChanges},
                               timeoutMs);
        if (!got) return std::nullopt;
        return Packet::AudioPos(*got);
    }

    // Registers with the server and waits for its answer.
    std::optional<Packet::NatReply> Nat(uint64_t id) {
        // Codec 21 at 16000 Hz matches what Talk sends and what the replies are checked against.
        // The reply is awaited for only 1000 ms, so an ignored Nat costs one second.
        Packet::Nat nat;
        nat.ID = id;
        nat.Name = "engine";
        nat.Codec = 21;
        nat.Rate = 16000;
        nat.StrMax = 3;
        nat.StrPref = 3;
        Send(nat);
        auto got = ReceiveType({Packet::NatReply::kType}, 1000);
        if (!got) return std::nullopt;
        return Packet::NatReply(*got);
    }

    // One voice frame whose codec bytes are `marker` repeated, at the given talking volume.
    void Talk(uint8_t marker, uint8_t volume = 200, bool flags = false, uint8_t dictVersion = 0, bool revert = false) {
        // Each frame takes the next sequence number from seq_, a uint16_t that wraps after 65535.
        Packet::Audio audio;
        audio.TalkingVolume = volume;
        audio.talking_set = {0};
        audio.seq_no = seq_++;
        audio.using_talking_flags = flags;
        audio.dictionary_sequence = dictVersion;
        audio.dictionary_revert_request = revert;
        audio.payload.codec_id = 21;
        audio.payload.data_rate = 16000;
        // All 40 bytes equal the marker, so a listener can tell who spoke from the first payload
        // byte alone (see Marker).
        audio.payload.SetData(std::make_shared<std::vector<uint8_t>>(40, marker), 40, true);
        Send(audio);
    }

private:
    uint16_t serverPort_;
    int socket_ = -1;
    IPv4Endpoint endpoint_;
    uint16_t seq_ = 0;
};

// Gives the first payload byte, which Talk set to the talker's marker, or 0 when the stream
// carries no data; tests therefore use nonzero markers so that an empty stream cannot pass as a
// talker.
uint8_t Marker(const Packet::AudioStream& stream) {
    const auto& bytes = stream.payload.DataArray();
    return bytes && !bytes->empty() ? (*bytes)[0] : 0;
}

// Each test adjusts options and fills the directory as needed, then calls Start; the same
// directory is handed to the server, so players added afterwards are still seen through it.
class AudioServer : public ::testing::Test {
protected:
    // A player of the room, registered as the room server would.
    PlayerRecord AddPlayer(uint64_t gameId, const RoomGuid& guid = RoomGuid(1, 2, 3, 4, 5, 6, 7)) {
        TokenFields fields;
        fields.guid = guid;
        // The room connection uses the game id as its port, which gives each player a distinct
        // endpoint; Place and the SetMuted calls pass it back as room_endpoint. The default guid
        // puts every player in one room, and a different guid puts the player in another room.
        const IPv4Endpoint roomConnection{IPv4Address(127, 0, 0, 1), static_cast<uint16_t>(gameId)};
        return directory.Join(MakeRoomToken(fields), gameId, "p" + std::to_string(gameId), roomConnection).player;
    }
    void Place(const PlayerRecord& p, int32_t x, int32_t y, uint16_t yaw) {
        // ASSERT_TRUE in a void helper ends only the helper, not the calling test.
        ASSERT_TRUE(directory.SetPosition(p.wend_room_id, p.game_player_id, p.room_endpoint, x, y, 0, yaw));
    }

    // The talkers a dictionary copy resolves from a message, as an engine's receive path does.
    static std::vector<uint64_t> Talkers(WendPrivate::synced_dictionary& copy, const Packet::AudioPos& m) {
        // Sets the version first, flagged as carrying changes when dict_changes is non-empty. It
        // then records and names each change, then maps each short id in m.talkers through the
        // copy. Short ids the copy does not know are dropped, and a talker that is both changed
        // and listed would be named twice.
        std::vector<uint64_t> ids;
        copy.receive_version(m.dictseq, !m.dict_changes.empty());
        for (const auto& change : m.dict_changes) {
            ids.push_back(change.long_id);
            copy.receive_entry(change.talker, change.long_id);
        }
        for (const auto& talker : m.talkers) {
            if (auto id = copy.lookup(talker.talker)) ids.push_back(*id);
        }
        return ids;
    }

    RoomDirectory directory;
    AudioServerPeer::Options options;
    std::unique_ptr<AudioServerPeer> server;

    // The server is built from directory and options, so any change to options must come before
    // this call, as in the orbit test.
    void Start() { server = std::make_unique<AudioServerPeer>(directory, options); }
};

TEST_F(AudioServer, AnswersNatForDirectoryPlayersOnlyAndPings) {
    Start();
    const PlayerRecord ann = AddPlayer(41);
    Engine engine(server->Port());
    // Game id 41 itself fails here; the reply comes only to EngineId(), and the ignored attempt is
    // counted below.
    EXPECT_FALSE(engine.Nat(ann.wend_player_id).has_value());  // without the game id it is nobody
    const auto reply = engine.Nat(ann.EngineId());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ID, ann.EngineId());
    EXPECT_EQ(reply->Rate, 16000u);
    EXPECT_EQ(reply->Codec, 21);
    EXPECT_EQ(reply->ASName, options.server_name);
    EXPECT_FALSE(reply->GsName.empty());  // the engine sends voice only with a game server named

    Packet::Ping ping;
    // The timestamp must come back unchanged in the PingReply.
    ping.timestamp = 0xDEADBEEF;
    engine.Send(ping);
    const auto pong = engine.ReceiveType({Packet::PingReply::kType});
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(Packet::PingReply(*pong).timestamp, 0xDEADBEEFu);

    Packet::TestAudio test;
    test.payload.codec_id = 21;
    test.payload.data_rate = 16000;
    test.payload.SetData(std::make_shared<std::vector<uint8_t>>(8, 0x5A), 8, true);
    engine.Send(test);
    const auto back = engine.ReceiveType({Packet::TestAudio::kType});
    ASSERT_TRUE(back.has_value());
    // The echoed TestAudio must equal this engine's own encoding byte for byte.
    EXPECT_EQ(*back, test.Encode(false));

    // Two Nat calls give one answered and one ignored, and the single test packet gives one
    // return.
    const auto counts = server->GetCounts();
    EXPECT_EQ(counts.nat, 1u);
    EXPECT_EQ(counts.nat_ignored, 1u);
    EXPECT_EQ(counts.test_audio_returned, 1u);
}

TEST_F(AudioServer, AudioFromAnUnregisteredSenderIsRejected) {
    Start();
    AddPlayer(41);
    Engine stranger(server->Port());
    stranger.Talk(1);
    stranger.Talk(2);
    // A rejection sends nothing back, so the server's counter is polled instead; it must reach
    // exactly 2, one per frame.
    ASSERT_TRUE(zeltest::WaitFor([&] { return server->GetCounts().rejected == 2; }));
    // Silence for 300 ms is taken as proof that nothing was forwarded.
    EXPECT_FALSE(stranger.NextAudio(300).has_value());
}

TEST_F(AudioServer, ALonePlayerHearsItsOwnVoiceCirclingAsASecondTalker) {
    options.orbit_degrees_per_second = 500;  // a clear step between frames
    Start();
    const PlayerRecord ann = AddPlayer(41);
    Place(ann, 0, 0, 30);
    Engine engine(server->Port());
    ASSERT_TRUE(engine.Nat(ann.EngineId()).has_value());
    WendPrivate::synced_dictionary copy;
    std::vector<uint16_t> angles;
    for (uint8_t i = 1; i <= 6; ++i) {
        // Markers 1 to 6 at volumes 101 to 106.
        engine.Talk(i, static_cast<uint8_t>(100 + i));
        const auto heard = engine.NextAudio();
        ASSERT_TRUE(heard.has_value());
        // A message without streams is skipped, so fewer than six angles may be gathered; at least
        // three are required below.
        if (heard->streams.empty()) continue;
        ASSERT_EQ(heard->streams.size(), 1u);
        EXPECT_NEAR(heard->CliAng, 30, 2);  // angles travel as one-byte codes
        EXPECT_EQ(heard->streams[0].channel, 0);
        EXPECT_GE(Marker(heard->streams[0]), 1);
        EXPECT_EQ(heard->streams[0].payload.codec_id, 21);
        angles.push_back(heard->streams[0].ChanAng);
        // The only named talker is the echo id derived from game id 41, never 41 itself.
        EXPECT_EQ(Talkers(copy, *heard), std::vector<uint64_t>{AudioServerPeer::EchoTalkerId(41)});
        EXPECT_FALSE(copy.out_of_step());
    }
    ASSERT_GE(angles.size(), 3u);
    // At 500 degrees per second the echo's bearing moves between frames, so the first and last
    // angles differ.
    EXPECT_NE(angles.front(), angles.back());
    // The spurt's end is marked by one message without streams, then nothing.
    std::optional<Packet::AudioPos> last;
    // Drains up to ten further messages, stopping at the first one without streams or at a
    // timeout.
    for (int i = 0; i < 10; ++i) {
        last = engine.NextAudio(500);
        if (!last || last->streams.empty()) break;
    }
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->streams.empty());
    // After that empty message nothing else arrives within 300 ms.
    EXPECT_FALSE(engine.NextAudio(300).has_value());
}

TEST_F(AudioServer, ALonePlayerWhoMutesItsEchoHearsNothing) {
    Start();
    const PlayerRecord ann = AddPlayer(41);
    // Muting the echo's talker id leaves the lone player nothing to hear.
    ASSERT_TRUE(directory.SetMuted(ann.wend_room_id, 41, ann.room_endpoint, {AudioServerPeer::EchoTalkerId(41)}));
    Engine engine(server->Port());
    ASSERT_TRUE(engine.Nat(ann.EngineId()).has_value());
    for (int i = 0; i < 4; ++i) engine.Talk(1);
    // Waiting until all four frames are counted as received makes the silence check below
    // meaningful.
    ASSERT_TRUE(zeltest::WaitFor([&] { return server->GetCounts().audio_in == 4; }));
    EXPECT_FALSE(engine.NextAudio(300).has_value());
}

TEST_F(AudioServer, RoomMatesHearEachOtherFromTheirDirectionsButNotThemselves) {
    Start();
    const PlayerRecord ann = AddPlayer(41);
    const PlayerRecord bob = AddPlayer(42);
    const PlayerRecord stranger = AddPlayer(43, RoomGuid(9, 9, 9, 9, 9, 9, 9));
    Place(ann, 0, 0, 0);
    Place(bob, -5, 0, 90);  // on Ann's left, looking at her
    Engine a(server->Port()), b(server->Port()), c(server->Port());
    // The && chain stops at the first Nat that gets no reply.
    ASSERT_TRUE(a.Nat(ann.EngineId()) && b.Nat(bob.EngineId()) && c.Nat(stranger.EngineId()));

    a.Talk(0xA1);
    const auto atBob = b.NextAudio();
    ASSERT_TRUE(atBob.has_value());
    ASSERT_EQ(atBob->streams.size(), 1u);
    EXPECT_EQ(Marker(atBob->streams[0]), 0xA1);
    // CliAng is the listener's own yaw, Bob's 90.
    EXPECT_EQ(atBob->CliAng, 90);
    EXPECT_EQ(atBob->streams[0].ChanAng, 270);  // Ann lies at +x from Bob
    b.Talk(0xB1);
    const auto atAnn = a.NextAudio();
    ASSERT_TRUE(atAnn.has_value());
    ASSERT_EQ(atAnn->streams.size(), 1u);
    EXPECT_EQ(Marker(atAnn->streams[0]), 0xB1);
    // Bob lies at -x from Ann, which the Bearing cases below map to 90.
    EXPECT_EQ(atAnn->streams[0].ChanAng, 90);
    float x = 0, y = 0;
    // Ann's yaw is 0 and Bob's bearing is 90, which gives an x below -0.99, that is, almost
    // straight to her left.
    RelativeDirection(*atAnn, atAnn->streams[0], &x, &y);
    EXPECT_LT(x, -0.99f);  // on Ann's left
    // The stranger's different guid puts it in another room.
    EXPECT_FALSE(c.NextAudio(300).has_value());  // another room hears nothing
}

TEST_F(AudioServer, MutedPlayersAreLeftOutAndEmphasisedOnesCarryTheirGain) {
    Start();
    const PlayerRecord ann = AddPlayer(41);
    const PlayerRecord bob = AddPlayer(42);
    const PlayerRecord carl = AddPlayer(43);
    // Ann mutes Bob by his game id 42 and gives Carl (43) an emphasis factor of 2.0.
    ASSERT_TRUE(directory.SetMuted(ann.wend_room_id, 41, ann.room_endpoint, {42}));
    ASSERT_TRUE(directory.SetEmphasis(ann.wend_room_id, 41, ann.room_endpoint, {{43, 2.0f}}));
    Engine a(server->Port()), b(server->Port()), c(server->Port());
    ASSERT_TRUE(a.Nat(ann.EngineId()) && b.Nat(bob.EngineId()) && c.Nat(carl.EngineId()));
    for (int i = 0; i < 3; ++i) {
        b.Talk(0xB0);
        c.Talk(0xC0);
    }
    // Both Bob and Carl talked, but only Carl's stream reaches Ann.
    const auto heard = a.NextAudio();
    ASSERT_TRUE(heard.has_value());
    ASSERT_EQ(heard->streams.size(), 1u);
    EXPECT_EQ(Marker(heard->streams[0]), 0xC0);
    // Carl reaches Ann at gain 512 with factor 2.0, and Bob reaches Carl at 256 with no emphasis
    // set: the expected gain is 256 times the factor.
    EXPECT_EQ(heard->streams[0].payload.gain, 512);
    const auto atCarl = c.NextAudio();
    ASSERT_TRUE(atCarl.has_value());
    ASSERT_EQ(atCarl->streams.size(), 1u);
    EXPECT_EQ(Marker(atCarl->streams[0]), 0xB0);
    EXPECT_EQ(atCarl->streams[0].payload.gain, 256);
}

TEST_F(AudioServer, AtMostThreeStreamsTheLoudestButEveryTalkerIsNamed) {
    Start();
    std::vector<PlayerRecord> players;
    std::vector<std::unique_ptr<Engine>> engines;
    for (uint64_t id = 41; id <= 45; ++id) {
        players.push_back(AddPlayer(id));
        engines.push_back(std::make_unique<Engine>(server->Port()));
        ASSERT_TRUE(engines.back()->Nat(players.back().EngineId()));
    }
    // Players 42 to 45 talk at rising volumes; 41 listens.
    for (int frame = 0; frame < 2; ++frame) {
        // Engine i talks with marker i at volume 50*i, so players 42 to 45 send markers 1 to 4 at
        // volumes 50, 100, 150 and 200.
        for (size_t i = 1; i < engines.size(); ++i) {
            engines[i]->Talk(static_cast<uint8_t>(i), static_cast<uint8_t>(50 * i));
        }
    }
    WendPrivate::synced_dictionary copy;
    const auto heard = engines[0]->NextAudio();
    ASSERT_TRUE(heard.has_value());
    ASSERT_EQ(heard->streams.size(), 3u);
    std::set<uint8_t> markers, channels;
    for (const auto& s : heard->streams) {
        markers.insert(Marker(s));
        channels.insert(s.channel);
    }
    // The three streams carry the loudest markers 2, 3 and 4 on channels 0 to 2. The talker list
    // must still name all four, including the quietest, 42.
    EXPECT_EQ(markers, (std::set<uint8_t>{2, 3, 4}));
    EXPECT_EQ(channels, (std::set<uint8_t>{0, 1, 2}));
    auto named = Talkers(copy, *heard);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<uint64_t>{42, 43, 44, 45}));
}

TEST_F(AudioServer, TalkerDictionaryFollowsTheListenersReports) {
    Start();
    const PlayerRecord ann = AddPlayer(41);
    const PlayerRecord bob = AddPlayer(42);
    Engine a(server->Port()), b(server->Port());
    ASSERT_TRUE(a.Nat(ann.EngineId()) && b.Nat(bob.EngineId()));

    // First message: Bob's assignment as a change; afterwards he is named by short id.
    b.Talk(1);
    auto first = a.NextAudio();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->dict_changes.size(), 1u);
    EXPECT_EQ(first->dict_changes[0].long_id, 42u);
    // Bob's first assignment raises the dictionary version from 0 to 1.
    EXPECT_EQ(first->dictseq, 1);
    b.Talk(2);
    auto second = a.NextAudio();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->dict_changes.empty());
    ASSERT_EQ(second->talkers.size(), 1u);
    // The short id given in the change is then used alone in the talker list.
    EXPECT_EQ(second->talkers[0].talker, first->dict_changes[0].talker);

    // Ann reports her copy out of step at version 0: the server starts its dictionary afresh, tells her with
    // version 0, and assigns again.
    a.Talk(9, 10, true, 0, true);
    bool sawReset = false, sawReassignment = false;
    // Bob talks up to 12 times. A reassignment counts only if a version-1 message with changes
    // follows a version-0 message.
    for (int i = 0; i < 12 && !sawReassignment; ++i) {
        b.Talk(3);
        const auto m = a.NextAudio();
        ASSERT_TRUE(m.has_value());
        if (m->dictseq == 0) sawReset = true;
        if (sawReset && m->dictseq == 1 && !m->dict_changes.empty()) sawReassignment = true;
    }
    EXPECT_TRUE(sawReset);
    EXPECT_TRUE(sawReassignment);
}

TEST(AudioServerBearing, DirectionsFollowTheYawConvention) {
    struct Case {
        int32_t x, y;
        uint16_t expected;
    };
    // With the listener at 0,0: +y gives 0, -x gives 90, -y gives 180 and +x gives 270; (-3,3)
    // lies halfway between 0 and 90, giving 45. A source on the listener's own spot gives 361,
    // outside 0 to 359.
    const Case cases[] = {{0, 5, 0}, {-5, 0, 90}, {0, -5, 180}, {5, 0, 270}, {-3, 3, 45}, {0, 0, 361}};
    for (const Case& c : cases) {
        EXPECT_EQ(AudioServerPeer::Bearing(0, 0, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    // Only the offset matters: (10,20) seen from (10,10) is straight along +y, which gives 0.
    EXPECT_EQ(AudioServerPeer::Bearing(10, 10, 10, 20), 0);
}

}  // namespace
}  // namespace zelpeers
