// A room's whole road through the loopback peers, with the client's own state machine and transport: room
// manager, room server, the audio server handed to the engine, then position, mute and leave reaching the
// room server.

#include "client/result_codes.h"
#include "tests/client/client_fixture.h"
#include "tools/loopback/loopback_peers.h"

#include <cstring>
#include <vector>

namespace clienttest {
namespace {

class ThroughThePeers : public ClientTest {
protected:
    int32_t State(uint16_t id) {
        return UnderRoomLock(id, [](WendRoom& r) { return r.room_state; });
    }
    bool Reaches(uint16_t id, int32_t state) {
        return zeltest::WaitFor([&] { return State(id) == state; }, std::chrono::seconds(20));
    }

    zelpeers::LoopbackPeers peers;
};

TEST_F(ThroughThePeers, ARoomReachesTheAudioServerAndItsUpdatesReachTheRoomServer) {
    InitialiseOnFreePort();
    uint16_t id = 0;
    ASSERT_EQ(client->RunJoinRoom(peers.Issue().c_str(), 77, "Ann", 0, &id), ZEL_NO_ERROR);
    ASSERT_TRUE(Reaches(id, ROOM_STATE_AS_CONNECT)) << "state " << State(id);

    const auto players = peers.Directory().Players();
    ASSERT_EQ(players.size(), 1u);
    const zelpeers::PlayerRecord& ann = players[0];
    EXPECT_EQ(ann.game_player_id, 77u);
    EXPECT_EQ(ann.name, "Ann");
    EXPECT_EQ(ann.room_endpoint.port, port);
    EXPECT_EQ(Engine(id)->Detailed("SetServer"),
              std::vector<std::string>{"SetServer(127.0.0.1," + std::to_string(peers.AudioServer().Port()) + ")"});
    EXPECT_EQ(Engine(id)->Detailed("SetID"), std::vector<std::string>{"SetID(" + std::to_string(ann.wend_player_id) +
                                                                      "," + std::to_string(ann.wend_game_id) + ")"});
    // The join reply's mute and emphasis lists went out with the handover.
    EXPECT_TRUE(zeltest::WaitFor([&] {
        const auto c = peers.Directory().Counts();
        return c.mute_lists >= 1 && c.emphasis_lists >= 1;
    }));

    // The engine's audio server answered: connected.
    UnderRoomLock(id, [&](WendRoom&) { std::strcpy(Engine(id)->stats.audio_server_name, "loopback-audio"); });
    ASSERT_TRUE(Reaches(id, ROOM_STATE_AS_CONNECTED));

    EXPECT_EQ(client->SetRoomPosition(id, 5, -6, 7, 90, 0, 0), ZEL_NO_ERROR);
    EXPECT_EQ(client->MutePlayer(id, 42), ZEL_NO_ERROR);
    ASSERT_TRUE(zeltest::WaitFor([&] {
        const auto now = peers.Directory().Players();
        return now.size() == 1 && now[0].has_position && now[0].muted.count(42) == 1;
    }));
    const zelpeers::PlayerRecord moved = peers.Directory().Players()[0];
    EXPECT_EQ(moved.x, 5);
    EXPECT_EQ(moved.y, -6);
    EXPECT_EQ(moved.yaw, 90);

    EXPECT_EQ(client->RunLeaveRoom(id), ZEL_NO_ERROR);
    EXPECT_TRUE(zeltest::WaitFor([&] { return peers.Directory().Players().empty(); }));
    EXPECT_EQ(peers.Directory().Counts().leaves, 1u);
}

TEST_F(ThroughThePeers, ADirectJoinGoesStraightToTheRoomServer) {
    InitialiseOnFreePort();
    uint16_t id = 0;
    ASSERT_EQ(client->JoinRoomAtServer(peers.Issue().c_str(), 78, "Bea", 0, kLoopback, peers.RoomServer().Port(), &id),
              ZEL_NO_ERROR);
    // A pass logs the state it finds, so the log's newest entry says the room has been seen waiting there.
    ASSERT_TRUE(zeltest::WaitFor(
        [&] { return UnderRoomLock(id, [](WendRoom& r) { return r.room_state_log.back().state; }) == 10; },
        std::chrono::seconds(20)))
        << "state " << State(id);

    // Past the connected room server and the join, and never by the room manager. (A pass that finds the
    // join reply already taken logs 9 without 8.)
    std::vector<int32_t> states;
    UnderRoomLock(id, [&](WendRoom& r) {
        for (const RoomStateLogEntry& entry : r.room_state_log) states.push_back(entry.state);
        return 0;
    });
    ASSERT_GE(states.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(states.begin(), states.begin() + 4), (std::vector<int32_t>{0, 5, 6, 7}));
    EXPECT_EQ(states.back(), ROOM_STATE_AS_CONNECT);
    for (int32_t state : states) {
        EXPECT_FALSE(state >= ROOM_STATE_RM_DELAY && state <= ROOM_STATE_RM_RQSENT) << state;
    }
    const auto counts = peers.Directory().Counts();
    EXPECT_EQ(counts.room_requests, 0u);
    EXPECT_EQ(counts.joins, 1u);
    const auto players = peers.Directory().Players();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].game_player_id, 78u);
    EXPECT_EQ(players[0].name, "Bea");
    EXPECT_EQ(Engine(id)->Detailed("SetServer"),
              std::vector<std::string>{"SetServer(127.0.0.1," + std::to_string(peers.AudioServer().Port()) + ")"});
    EXPECT_EQ(client->RunLeaveRoom(id), ZEL_NO_ERROR);
    EXPECT_TRUE(zeltest::WaitFor([&] { return peers.Directory().Players().empty(); }));
}

TEST_F(ThroughThePeers, ATokenThePeersDidNotIssueIsRefused) {
    InitialiseOnFreePort();
    TokenSpec spec;
    spec.rmHost = "127.0.0.1";
    spec.rmPort = peers.RoomManager().Port();  // the right place, but a room the peers never issued
    uint16_t id = 0;
    ASSERT_EQ(Join(spec, &id), ZEL_NO_ERROR);
    // Each refusal counts down and waits 5 s before the next request; the first one is enough to see.
    ASSERT_TRUE(zeltest::WaitFor([&] { return peers.Directory().Counts().refusals >= 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(Reaches(id, ROOM_STATE_RM_DELAY));
    EXPECT_EQ(UnderRoomLock(id, [](WendRoom& r) { return r.last_error; }), 1102);
    EXPECT_TRUE(peers.Directory().Players().empty());
}

}  // namespace
}  // namespace clienttest
