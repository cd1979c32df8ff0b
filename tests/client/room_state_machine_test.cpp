// The room state machine on a stepped clock: the road to the audio server against loopback servers, every
// timeout, the transitions on the connection flags, the answer tables, the position and ping cadence.

#include "client/client_clock.h"
#include "platform/clock.h"
#include "protocol/complaint_request.h"
#include "protocol/room_emphasise.h"
#include "protocol/room_join.h"
#include "protocol/room_mute.h"
#include "protocol/room_ping.h"
#include "protocol/room_position.h"
#include "protocol/room_request.h"
#include "tests/client/client_fixture.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace clienttest {
namespace {

constexpr int64_t kStart = 1700000000;
const RoomGuid kGuid{1, 2, 3, 4, 5, 6, 7};
// Server keys that the answer-table tests attach rooms to; nothing listens there.
constexpr uint16_t kManagerPort = 9;
constexpr uint16_t kServerPort = 10;

class RoomMachine : public ClientTest {
protected:
    void SetUp() override {
        // Half a second past a whole second, so that the timeouts show that they count whole seconds.
        clock.SetUnixTime(kStart, 500000);
        ClientTest::SetUp();
        InitialiseOnFreePort();
        // The test runs the worker's passes itself.
        client->StopWorker();
    }

    uint16_t JoinRoom(const TokenSpec& spec = {}) {
        uint16_t id = 0;
        EXPECT_EQ(Join(spec, &id), ZEL_NO_ERROR);
        return id;
    }

    void Pass() { client->WorkerPass(); }
    // Passes 10 ms apart on the stepped clock (the connection's own timers run on it too).
    bool PassUntil(const std::function<bool()>& done) {
        return zeltest::WaitFor([&] {
            Step(10);
            Pass();
            return done();
        });
    }
    void Step(int64_t ms) { clock.AdvanceMs(ms); }
    static TimeValue Now() { return clientclock::Now(); }

    // Attaches the room to a room manager and a room server where nothing listens, then sets the flags as
    // the connection refresh would.
    void AttachBoth(WendRoom* room, bool rmConn = false, bool rsConn = false) {
        Exclusive([&] {
            room->room_manager_ip = kLoopback;
            room->room_manager_port = kManagerPort;
            client->AcquireRoomManager(room);
            room->room_server_ip = kLoopback;
            room->room_server_port = kServerPort;
            client->AcquireRoomServer(room);
        });
        room->room_manager_conn = rmConn;
        room->room_server_conn = rsConn;
    }
    bool HasManager(WendRoom* room) { return Holds(ZEL_client::ServerRole::kRoomManager, room); }
    bool HasServer(WendRoom* room) { return Holds(ZEL_client::ServerRole::kRoomServer, room); }
    bool Holds(ZEL_client::ServerRole role, WendRoom* room) {
        for (const auto& [key, r] : client->Attachments(role)) {
            if (r == room) return true;
        }
        return false;
    }

    static Packet::RoomInfo Info(int32_t error) {
        Packet::RoomInfo info;
        info.room_guid = kGuid;
        info.room_server_ip = IPv4Address(10, 0, 0, 7);
        info.room_server_port = 7777;
        info.error = error;
        return info;
    }
    static Packet::RoomJoinReply Reply(int32_t error) {
        Packet::RoomJoinReply reply;
        reply.room_guid = kGuid;
        reply.wend_player_id = 900;
        reply.wend_game_id = 12;
        reply.wend_room_id = 34;
        reply.channel_mapping = 3;
        reply.as_ip = IPv4Address(10, 1, 2, 3);
        reply.as_port = 6000;
        reply.error = error;
        return reply;
    }
    static Packet::RoomDisconnect Disconnect(int16_t reason) {
        Packet::RoomDisconnect disconnect;
        disconnect.room_guid = kGuid;
        disconnect.reason = reason;
        return disconnect;
    }

    // The next message from the server, the stepped clock moving 10 ms a poll so that the connections'
    // timers run.
    std::optional<LoopbackServer::Message> Next(LoopbackServer& server) {
        std::optional<LoopbackServer::Message> got;
        zeltest::WaitFor([&] {
            Step(10);
            got = server.Next(std::chrono::milliseconds(1));
            return got.has_value();
        });
        return got;
    }
    // The next message of this type, skipping others.
    std::optional<LoopbackServer::Message> NextOfType(LoopbackServer& server, uint8_t type) {
        for (;;) {
            auto message = Next(server);
            if (!message.has_value() || message->Type() == type) return message;
        }
    }

    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
};

TEST_F(RoomMachine, RoadWithAcceptingServersReachesTheAudioServer) {
    LoopbackServer rm;
    LoopbackServer rs;
    TokenSpec spec;
    spec.rmHost = "127.0.0.1";
    spec.rmPort = rm.Port();
    const uint16_t id = JoinRoom(spec);
    WendRoom* room = Room(id);
    FakeEngine* engine = Engine(id);

    Pass();  // the name enters the cache
    EXPECT_EQ(room->room_state, ROOM_STATE_INIT);
    Pass();  // resolved before the room's pass: attached
    EXPECT_EQ(room->room_state, ROOM_STATE_RM_CONNECT);
    EXPECT_EQ(room->room_manager_ip, kLoopback);
    EXPECT_EQ(room->room_manager_port, rm.Port());
    EXPECT_TRUE(HasManager(room));

    ASSERT_TRUE(PassUntil([&] { return room->room_state == ROOM_STATE_RM_RQSENT; }));
    Pass();  // the state log takes what a pass finds, so a pass sees the waiting state before the answer
    auto request = Next(rm);
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(request->Type(), Packet::RoomRequest::kType);
    Packet::RoomRequest decodedRequest(request->bytes);
    EXPECT_EQ(decodedRequest.client_app_version, "1.3.0");
    EXPECT_EQ(decodedRequest.client_dll_version, "1.3.0");
    EXPECT_EQ(decodedRequest.token.guid, kGuid);

    Packet::RoomInfo info = Info(0);
    info.room_server_ip = kLoopback;
    info.room_server_port = rs.Port();
    ASSERT_TRUE(rm.SendTo(info.Encode(false), port));
    // The information and the switch to the room server come in one pass.
    ASSERT_TRUE(PassUntil([&] { return room->room_state == ROOM_STATE_RS_CONNECT; }));
    EXPECT_FALSE(HasManager(room));
    EXPECT_TRUE(HasServer(room));
    EXPECT_EQ(client->ConnectionReferences(kLoopback, rm.Port()), 0u);

    room->muted_players = {5};
    room->emphasised_players = {{8, 2.0f}};
    ASSERT_TRUE(PassUntil([&] { return room->room_state == ROOM_STATE_RS_RJSENT; }));
    Pass();
    auto join = Next(rs);
    ASSERT_TRUE(join.has_value());
    ASSERT_EQ(join->Type(), Packet::RoomJoin::kType);
    Packet::RoomJoin decodedJoin(join->bytes);
    EXPECT_EQ(decodedJoin.game_player_id, 77u);
    EXPECT_EQ(decodedJoin.player_name, "Player");
    EXPECT_EQ(decodedJoin.client_dll_version, "1.3.0");
    EXPECT_EQ(decodedJoin.token.guid, kGuid);

    ASSERT_TRUE(rs.SendTo(Reply(0).Encode(false), port));
    ASSERT_TRUE(PassUntil([&] { return room->room_state == ROOM_STATE_AS_CONNECT; }));
    EXPECT_EQ(engine->Detailed("SetID"), std::vector<std::string>{"SetID(900,12)"});
    EXPECT_EQ(engine->Detailed("SetName"), std::vector<std::string>{"SetName(Player)"});
    EXPECT_EQ(engine->Detailed("SetServer"), std::vector<std::string>{"SetServer(10.1.2.3,6000)"});
    EXPECT_EQ(engine->Detailed("OnlyTalkInto"), std::vector<std::string>{"OnlyTalkInto(3)"});
    auto mute = NextOfType(rs, Packet::RoomMute::kType);
    ASSERT_TRUE(mute.has_value());
    EXPECT_EQ(Packet::RoomMute(mute->bytes).muted_players, std::vector<uint64_t>{5});
    EXPECT_EQ(Packet::RoomMute(mute->bytes).wend_room_id, 34u);
    auto emphasis = NextOfType(rs, Packet::RoomEmphasise::kType);
    ASSERT_TRUE(emphasis.has_value());
    ASSERT_EQ(Packet::RoomEmphasise(emphasis->bytes).emphasised_players.size(), 1u);

    // The engine hears from its audio server.
    std::strcpy(engine->stats.audio_server_name, "as-1");
    Pass();
    EXPECT_EQ(room->room_state, ROOM_STATE_AS_CONNECTED);

    // A complaint goes out at the next pass, the position once given.
    ASSERT_EQ(client->ComplaintRequest(id, 1, 6, "a", "b", "c"), ZEL_NO_ERROR);
    ASSERT_EQ(client->SetRoomPosition(id, 1, 2, 3, 90, -4, 5), ZEL_NO_ERROR);
    Pass();
    std::map<uint8_t, std::string> got;
    while (got.size() < 2) {
        auto message = Next(rs);
        ASSERT_TRUE(message.has_value());
        got[message->Type()] = message->bytes;
    }
    ASSERT_EQ(got.count(Packet::ComplaintRequest::kType), 1u);
    EXPECT_EQ(Packet::ComplaintRequest(got[Packet::ComplaintRequest::kType]).complainee_id, 6u);
    ASSERT_EQ(got.count(Packet::RoomPosition::kType), 1u);
    Packet::RoomPosition decodedPosition(got[Packet::RoomPosition::kType]);
    EXPECT_EQ(decodedPosition.z, 3);
    EXPECT_EQ(decodedPosition.pitch, -4);
    EXPECT_EQ(decodedPosition.wend_room_id, 34u);

    // Six seconds on, with no position change, a ping: the position goes out again instead.
    Step(6000);
    Pass();
    EXPECT_TRUE(NextOfType(rs, Packet::RoomPosition::kType).has_value());

    std::vector<int32_t> states;
    for (const RoomStateLogEntry& entry : room->room_state_log) states.push_back(entry.state);
    EXPECT_EQ(states, (std::vector<int32_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(room->room_state_log.front().time, (TimeValue{kStart, 500000}));
}

TEST_F(RoomMachine, EveryTimeoutCountsWholeSecondsFromEnteringTheState) {
    struct Row {
        int32_t state;
        bool rmConn;
        bool rsConn;
        bool noFallback;
        int64_t seconds;
        bool releasesManager;
        bool releasesServer;
    };
    const Row rows[] = {
        {ROOM_STATE_RM_CONNECT, false, false, false, 10, true, false},
        {ROOM_STATE_RM_RQSENT, true, false, false, 5, true, false},
        {ROOM_STATE_RS_CONNECT, false, false, false, 5, false, true},
        {ROOM_STATE_RS_RJSENT, false, true, false, 5, false, true},
        {ROOM_STATE_AS_CONNECT, false, true, false, 20, true, true},
    };
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    // A pass in the first state, then one in the state under test, so that the latter is newly entered.
    const auto enter = [&](const Row& row) {
        room->room_state = ROOM_STATE_INIT;
        client->RoomTick(room);
        AttachBoth(room, row.rmConn, row.rsConn);
        room->room_state = row.state;
        client->RoomTick(room);
    };
    int64_t rowStart = kStart;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        rowStart += 1000;
        clock.SetUnixTime(rowStart, 500000);
        enter(row);  // first seen now, at x.5 s
        const TimeValue entered = Now();
        EXPECT_EQ(room->room_state_log.back().time, entered);
        // The last pass before the seconds turn over: still waiting.
        Step(row.seconds * 1000 - 501);
        client->RoomTick(room);
        EXPECT_EQ(room->room_state, row.state);
        EXPECT_TRUE(HasManager(room) && HasServer(room));
        // Only half a second short of the full time, but the whole seconds have reached it.
        Step(1);
        client->RoomTick(room);
        EXPECT_EQ(room->room_state, ROOM_STATE_INIT);
        EXPECT_EQ(HasManager(room), !row.releasesManager);
        EXPECT_EQ(HasServer(room), !row.releasesServer);
        if (row.releasesManager) {
            EXPECT_FALSE(room->room_manager_conn);
        }
        if (row.releasesServer) {
            EXPECT_FALSE(room->room_server_conn);
        }

        // The clock going back counts as the time having passed.
        enter(row);
        Step(-1000);
        client->RoomTick(room);
        EXPECT_EQ(room->room_state, ROOM_STATE_INIT);
    }

    // A room joined straight at its room server waits for it without limit.
    room->no_rm_fallback = true;
    AttachBoth(room);
    room->room_state = ROOM_STATE_RS_CONNECT;
    client->RoomTick(room);
    Step(60000);
    client->RoomTick(room);
    EXPECT_EQ(room->room_state, ROOM_STATE_RS_CONNECT);
    EXPECT_TRUE(HasServer(room));
}

TEST_F(RoomMachine, ConnectionFlagsMoveTheRoom) {
    struct Row {
        int32_t state;
        bool rmConn, rmReconn, rsConn, rsReconn;
        int32_t next;
    };
    const Row rows[] = {
        {ROOM_STATE_RM_CONNECT, true, false, false, false, ROOM_STATE_RM_CONNECTED},
        {ROOM_STATE_RM_CONNECT, false, false, true, true, ROOM_STATE_RM_CONNECT},
        {ROOM_STATE_RM_CONNECTED, false, false, true, false, ROOM_STATE_RM_CONNECT},
        {ROOM_STATE_RM_RQSENT, false, false, true, false, ROOM_STATE_RM_CONNECT},
        {ROOM_STATE_RM_RQSENT, true, true, false, false, ROOM_STATE_RM_CONNECT},
        {ROOM_STATE_RM_RQSENT, true, false, false, false, ROOM_STATE_RM_RQSENT},
        {ROOM_STATE_RS_CONNECT, false, false, true, false, ROOM_STATE_RS_CONNECTED},
        {ROOM_STATE_RS_CONNECT, true, true, false, false, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_RS_CONNECTED, true, false, false, false, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_RS_RJSENT, true, false, false, false, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_RS_RJSENT, false, false, true, true, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_RS_RJSENT, false, false, true, false, ROOM_STATE_RS_RJSENT},
        {ROOM_STATE_RS_RJRRECEIVED, true, false, false, false, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_RS_RJRRECEIVED, false, false, true, true, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_AS_CONNECT, true, false, false, false, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_AS_CONNECTED, false, false, true, true, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_AS_CONNECTED, true, false, false, false, ROOM_STATE_RS_CONNECT},
        {ROOM_STATE_FAILED, true, true, true, true, ROOM_STATE_FAILED},
        {ROOM_STATE_SHUTDOWN, true, true, true, true, ROOM_STATE_SHUTDOWN},
    };
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "state " << row.state << " rm " << row.rmConn << row.rmReconn
                                          << " rs " << row.rsConn << row.rsReconn);
        room->room_state = row.state;
        room->room_manager_conn = row.rmConn;
        room->room_manager_reconn = row.rmReconn;
        room->room_server_conn = row.rsConn;
        room->room_server_reconn = row.rsReconn;
        client->RoomTick(room);
        EXPECT_EQ(room->room_state, row.next);
    }
    EXPECT_TRUE(Engine(id)->Detailed("SetID").empty());
}

TEST_F(RoomMachine, RefusedSendsRestartThePhaseWithACriticalLine) {
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    // No connection to these peers exists, so the connection refuses the request and the join.
    room->room_manager_ip = IPv4Address(127, 0, 0, 1);
    room->room_manager_port = 19;
    room->room_manager_conn = true;
    room->room_state = ROOM_STATE_RM_CONNECTED;
    client->RoomTick(room);
    EXPECT_EQ(room->room_state, ROOM_STATE_INIT);
    EXPECT_FALSE(room->room_manager_conn);
    EXPECT_EQ(log.Count("CRITICAL [RoomTick]: Failed to send RoomRequest to 127.0.0.1:19, restarting RM protocol"),
              1u);

    room->room_server_ip = IPv4Address(127, 0, 0, 1);
    room->room_server_port = 21;
    room->room_server_conn = true;
    room->room_state = ROOM_STATE_RS_CONNECTED;
    client->RoomTick(room);
    EXPECT_EQ(room->room_state, ROOM_STATE_RM_RINFRECEIVED);
    EXPECT_FALSE(room->room_server_conn);
    EXPECT_EQ(log.Count("CRITICAL [RoomTick]: Failed to send RoomJoin to 127.0.0.1:21, restarting RS protocol"), 1u);
}

TEST_F(RoomMachine, ResolvedRoomManagerIsAttachedInTheFirstPass) {
    TokenSpec spec;
    spec.rmHost = "127.0.0.1";
    spec.rmPort = 4321;
    IPv4Address address;
    Exclusive([&] {
        client->LookupHostName("127.0.0.1", &address);
        client->RefreshHostNames();
    });
    const uint16_t id = JoinRoom(spec);
    client->RoomTick(Room(id));
    EXPECT_EQ(Room(id)->room_state, ROOM_STATE_RM_CONNECT);
    EXPECT_EQ(Room(id)->room_manager_port, 4321);
    const auto managers = client->Attachments(ZEL_client::ServerRole::kRoomManager);
    EXPECT_EQ(std::count_if(managers.begin(), managers.end(),
                            [](const auto& entry) { return entry.server == ZEL_client::ServerKey{kLoopback, 4321}; }),
              1);

    // A name that never resolves keeps the room in its first state.
    TokenSpec unresolved;
    unresolved.guid.instance_id = 2;
    const uint16_t other = JoinRoom(unresolved);
    for (int i = 0; i < 3; ++i) {
        Pass();
        Step(6000);
    }
    EXPECT_EQ(Room(other)->room_state, ROOM_STATE_INIT);
    EXPECT_FALSE(HasManager(Room(other)));
}

TEST_F(RoomMachine, DelayedRetryStartsAgainWhenItsTimeComes) {
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    AttachBoth(room);
    room->room_state = ROOM_STATE_RM_RQSENT;
    client->handle_roominfo(Info(1), kLoopback, kManagerPort);
    EXPECT_EQ(room->room_state, ROOM_STATE_RM_DELAY);
    EXPECT_EQ(room->last_error, ZEL_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(room->next_rm_retry, (TimeValue{kStart + 5, 500000}));
    client->RoomTick(room);
    Step(4499);  // x + 4.999 s
    client->RoomTick(room);
    EXPECT_EQ(room->room_state, ROOM_STATE_RM_DELAY);
    Step(1);
    client->RoomTick(room);
    EXPECT_EQ(room->room_state, ROOM_STATE_INIT);

    // A retry time more than six seconds ahead was set before the clock went back: it is due now.
    const struct {
        int32_t ahead;
        int32_t next;
    } rows[] = {{6, ROOM_STATE_RM_DELAY}, {7, ROOM_STATE_INIT}};
    for (const auto& row : rows) {
        room->room_state = ROOM_STATE_RM_DELAY;
        room->next_rm_retry = Now();
        room->next_rm_retry.tv_sec += row.ahead;
        client->RoomTick(room);
        EXPECT_EQ(room->room_state, row.next) << row.ahead;
    }
}

// One line of a server's answer table: the error field, the countdown before and after, what the room keeps.
struct AnswerRow {
    int32_t error;
    int32_t retriesBefore;
    ZEL_Error lastError;
    int32_t state;
    int32_t retriesAfter;
};

TEST_F(RoomMachine, RoomInformationAnswers) {
    const AnswerRow rows[] = {
        {0, 4, ZEL_SERVER_ROOM_FULL, ROOM_STATE_RM_RINFRECEIVED, 0},  // last_error unchanged
        {1, 4, ZEL_SERVER_NOT_AVAILABLE, ROOM_STATE_RM_DELAY, 4},     // not counted
        {7, 0, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_RM_DELAY, 10},
        {7, 2, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_RM_DELAY, 1},
        {7, 1, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_FAILED, 0},
        {-3, 5, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_RM_DELAY, 4},
    };
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    AttachBoth(room);
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.error);
        room->room_state = ROOM_STATE_RM_RQSENT;
        room->rm_retries = row.retriesBefore;
        room->last_error = ZEL_SERVER_ROOM_FULL;
        room->next_rm_retry = {};
        client->handle_roominfo(Info(row.error), kLoopback, kManagerPort);
        EXPECT_EQ(room->room_state, row.state);
        EXPECT_EQ(room->last_error, row.lastError);
        EXPECT_EQ(room->rm_retries, row.retriesAfter);
        EXPECT_EQ(room->next_rm_retry.tv_sec, row.error == 0 ? 0 : kStart + 5);
    }
    EXPECT_EQ(room->room_server_ip, IPv4Address(10, 0, 0, 7));
    EXPECT_EQ(room->room_server_port, 7777);
}

TEST_F(RoomMachine, ElevenCountedRefusalsFailTheRoomTenDoNot) {
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    AttachBoth(room);
    for (int i = 0; i < 10; ++i) {
        room->room_state = ROOM_STATE_RM_RQSENT;
        client->handle_roominfo(Info(7), kLoopback, kManagerPort);
    }
    EXPECT_EQ(room->room_state, ROOM_STATE_RM_DELAY);
    room->room_state = ROOM_STATE_RM_RQSENT;
    client->handle_roominfo(Info(7), kLoopback, kManagerPort);
    EXPECT_EQ(room->room_state, ROOM_STATE_FAILED);
    EXPECT_EQ(room->last_error, ZEL_SERVER_UNKNOWN_ERROR);

    // Join replies count the same way, on their own counter; a success resets it.
    room->room_state = ROOM_STATE_RS_RJSENT;
    client->handle_roomjoinreply(Reply(4), kLoopback, kServerPort);
    EXPECT_EQ(room->rs_retries, 10);
    room->room_state = ROOM_STATE_RS_RJSENT;
    client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort);
    EXPECT_EQ(room->rs_retries, 0);
    for (int i = 0; i < 11; ++i) {
        room->room_state = ROOM_STATE_RS_RJSENT;
        client->handle_roomjoinreply(Reply(2), kLoopback, kServerPort);
    }
    EXPECT_EQ(room->room_state, ROOM_STATE_FAILED);
    EXPECT_EQ(room->last_error, ZEL_SERVER_NO_AUDIO_CHANNEL);
}

TEST_F(RoomMachine, JoinReplyAnswers) {
    const AnswerRow rows[] = {
        {0, 3, ZEL_SERVER_REPLACED, ROOM_STATE_RS_RJRRECEIVED, 0},  // last_error unchanged
        {1, 3, ZEL_SERVER_INTERNAL_ERROR, ROOM_STATE_RM_DELAY, 3},
        {2, 0, ZEL_SERVER_NO_AUDIO_CHANNEL, ROOM_STATE_RM_DELAY, 10},
        {2, 1, ZEL_SERVER_NO_AUDIO_CHANNEL, ROOM_STATE_FAILED, 0},
        {3, 3, ZEL_SERVER_ROOM_EXPIRED, ROOM_STATE_FAILED, 3},
        {4, 0, ZEL_SERVER_ROOM_FULL, ROOM_STATE_RM_DELAY, 10},
        {4, 1, ZEL_SERVER_ROOM_FULL, ROOM_STATE_FAILED, 0},
        {5, 3, ZEL_SERVER_BAD_VERSION, ROOM_STATE_FAILED, 3},
        {9, 2, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_RM_DELAY, 1},
    };
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    AttachBoth(room);
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.error);
        room->room_state = ROOM_STATE_RS_RJSENT;
        room->rs_retries = row.retriesBefore;
        room->last_error = ZEL_SERVER_REPLACED;
        room->next_rm_retry = {};
        const std::string refusal = "Error: " + std::to_string(row.error) +
                                    " : RoomJoin Reply from 127.0.0.1:10 - unable to create new room " +
                                    kGuid.ToString();
        const size_t refusalsBefore = log.Count(refusal);
        client->handle_roomjoinreply(Reply(row.error), kLoopback, kServerPort);
        EXPECT_EQ(room->room_state, row.state);
        EXPECT_EQ(room->last_error, row.lastError);
        EXPECT_EQ(room->rs_retries, row.retriesAfter);
        EXPECT_EQ(room->next_rm_retry.tv_sec, row.error == 0 ? 0 : kStart + 5);
        EXPECT_EQ(log.Count(refusal), refusalsBefore + (row.error != 0 ? 1 : 0));
    }
    EXPECT_EQ(room->as_ip, IPv4Address(10, 1, 2, 3));
    EXPECT_EQ(room->as_port, 6000);
    EXPECT_EQ(room->wend_player_id, 900u);
    EXPECT_EQ(room->wend_game_id, 12);
    EXPECT_EQ(room->wend_room_id, 34u);
    EXPECT_EQ(room->channel_mapping, 3);

    // Taken in states 8 to 11; elsewhere logged as unexpected and sent back to the room server's connection.
    for (int32_t state : {ROOM_STATE_RS_RJRRECEIVED, ROOM_STATE_AS_CONNECT, ROOM_STATE_AS_CONNECTED}) {
        room->room_state = state;
        client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort);
        EXPECT_EQ(room->room_state, ROOM_STATE_RS_RJRRECEIVED);
    }
    room->room_state = ROOM_STATE_RM_RINFRECEIVED;
    client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort);
    EXPECT_EQ(room->room_state, ROOM_STATE_RS_CONNECT);
    EXPECT_EQ(log.Count("Internal error: received unexpected RoomJoin Reply from 127.0.0.1:10"), 1u);
    room->room_state = ROOM_STATE_SHUTDOWN;
    client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort);
    EXPECT_EQ(room->room_state, ROOM_STATE_SHUTDOWN);
}

TEST_F(RoomMachine, RoomDisconnectAnswers) {
    const struct {
        int16_t reason;
        ZEL_Error lastError;
        int32_t state;
    } rows[] = {
        {1, ZEL_SERVER_REPLACED, ROOM_STATE_FAILED},   {100, ZEL_SERVER_NO_RETRY, ROOM_STATE_FAILED},
        {101, ZEL_NO_ERROR, ROOM_STATE_INIT},          {200, ZEL_SERVER_RETRY, ROOM_STATE_INIT},
        {7, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_INIT}, {-1, ZEL_SERVER_UNKNOWN_ERROR, ROOM_STATE_INIT},
    };
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    AttachBoth(room);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        room->room_state = ROOM_STATE_AS_CONNECTED;
        room->last_error = ZEL_SERVER_ROOM_FULL;
        client->handle_roomdisconnect(Disconnect(row.reason), kLoopback, kServerPort);
        EXPECT_EQ(room->room_state, row.state);
        EXPECT_EQ(room->last_error, row.lastError);
    }
}

TEST_F(RoomMachine, FailedRoomIsMovedByNoPacketAndNoPass) {
    const uint16_t id = JoinRoom();
    WendRoom* room = Room(id);
    AttachBoth(room, true, true);
    room->room_state = ROOM_STATE_FAILED;
    room->last_error = ZEL_SERVER_ROOM_EXPIRED;
    client->handle_roominfo(Info(0), kLoopback, kManagerPort);
    client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort);
    client->handle_roomdisconnect(Disconnect(101), kLoopback, kServerPort);
    Step(60000);
    client->RoomTick(room);
    EXPECT_EQ(room->room_state, ROOM_STATE_FAILED);
    EXPECT_EQ(room->last_error, ZEL_SERVER_ROOM_EXPIRED);
    EXPECT_EQ(room->room_server_port, kServerPort);
    EXPECT_EQ(log.Count("ignored"), 3u);
}

TEST_F(RoomMachine, DirectJoinWaitsForItsRoomServerWithoutLimit) {
    uint16_t id = 0;
    ASSERT_EQ(client->JoinRoomAtServer(TokenText(TokenSpec{}).c_str(), 77, "Player", 0, kLoopback, kServerPort, &id),
              ZEL_NO_ERROR);
    WendRoom* room = Room(id);
    Pass();
    EXPECT_EQ(room->room_state, ROOM_STATE_RS_CONNECT);
    EXPECT_TRUE(HasServer(room));
    EXPECT_FALSE(HasManager(room));
    // Nothing listens there: a minute of passes 10 ms apart, and a jump of an hour, leave it waiting.
    for (int i = 0; i < 6000; ++i) {
        Step(10);
        Pass();
    }
    Step(3600 * 1000);
    Pass();
    EXPECT_EQ(room->room_state, ROOM_STATE_RS_CONNECT);
    EXPECT_TRUE(HasServer(room));
    EXPECT_EQ(client->ConnectionReferences(kLoopback, kServerPort), 1u);
    std::vector<int32_t> states;
    for (const RoomStateLogEntry& entry : room->room_state_log) states.push_back(entry.state);
    EXPECT_EQ(states, (std::vector<int32_t>{0, 5, 6}));
}

TEST_F(RoomMachine, TheServerADirectJoinNamedIsHeardBeforeTheRoomAttachesToIt) {
    uint16_t id = 0;
    ASSERT_EQ(client->JoinRoomAtServer(TokenText(TokenSpec{}).c_str(), 77, "Player", 0, kLoopback, kServerPort, &id),
              ZEL_NO_ERROR);
    WendRoom* room = Room(id);
    ASSERT_FALSE(HasServer(room));
    // Another port is still a stranger.
    client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort + 1);
    EXPECT_EQ(room->room_state, ROOM_STATE_RM_RINFRECEIVED);
    EXPECT_EQ(log.Count("is not from the room server of room"), 1u);

    // The named server's reply in state 5 is unexpected, and sends the room to wait for that server's
    // connection; the next pass asks for it.
    client->handle_roomjoinreply(Reply(0), kLoopback, kServerPort);
    EXPECT_EQ(room->room_state, ROOM_STATE_RS_CONNECT);
    EXPECT_EQ(log.Count("Internal error: received unexpected RoomJoin Reply from 127.0.0.1:10"), 1u);
    Pass();
    EXPECT_EQ(room->room_state, ROOM_STATE_RS_CONNECT);
    EXPECT_TRUE(HasServer(room));
    EXPECT_EQ(client->ConnectionReferences(kLoopback, kServerPort), 1u);

    // A room on a game's road in state 5 is not attached to the server its room information named, and
    // does not hear it.
    TokenSpec spec;
    spec.guid.instance_id = 2;
    const uint16_t other = JoinRoom(spec);
    WendRoom* ordinary = Room(other);
    ordinary->room_server_ip = kLoopback;
    ordinary->room_server_port = kServerPort + 2;
    ordinary->room_state = ROOM_STATE_RM_RINFRECEIVED;
    Packet::RoomJoinReply reply = Reply(0);
    reply.room_guid = spec.guid;
    client->handle_roomjoinreply(reply, kLoopback, kServerPort + 2);
    EXPECT_EQ(ordinary->room_state, ROOM_STATE_RM_RINFRECEIVED);
    EXPECT_EQ(log.Count("is not from the room server of room"), 2u);
}

// Which of position ('P') and ping ('G') each pass of a room sent, with the milliseconds since the start.
class Cadence : public RoomMachine {
protected:
    void SetUp() override {
        RoomMachine::SetUp();
        id = JoinRoom();
        room = Room(id);
        room->room_server_conn = true;
        room->room_state = ROOM_STATE_AS_CONNECTED;
        std::strcpy(Engine(id)->stats.audio_server_name, "as-1");
        room->last_pos_sent = Now();
        room->last_ping_sent = Now();
    }

    // Runs a pass every 10 ms for `ms`; `each` runs before every pass with the elapsed milliseconds.
    std::vector<std::pair<char, int64_t>> Run(int64_t ms, const std::function<void(int64_t)>& each = nullptr) {
        std::vector<std::pair<char, int64_t>> sent;
        for (int64_t elapsed = 10; elapsed <= ms; elapsed += 10) {
            Step(10);
            if (each) each(elapsed);
            const TimeValue position = room->last_pos_sent;
            const TimeValue ping = room->last_ping_sent;
            client->RoomTick(room);
            if (room->last_pos_sent != position) {
                EXPECT_EQ(room->last_ping_sent, room->last_pos_sent);
                EXPECT_FALSE(room->pos_dirty);
                sent.emplace_back('P', elapsed);
            } else if (room->last_ping_sent != ping) {
                sent.emplace_back('G', elapsed);
            }
        }
        return sent;
    }

    using Sent = std::vector<std::pair<char, int64_t>>;
    uint16_t id = 0;
    WendRoom* room = nullptr;
};

TEST_F(Cadence, StillPositionGoesOutEverySixSecondsAndNoPing) {
    ASSERT_EQ(client->SetRoomPosition(id, 1, 1, 1, 0, 0, 0), ZEL_NO_ERROR);
    room->pos_dirty = false;
    // Whole seconds from x.5: the first at x+6, half a second early.
    EXPECT_EQ(Run(13000), (Sent{{'P', 5500}, {'P', 11500}}));
}

TEST_F(Cadence, MovingPositionGoesOutOnceTwoHundredMillisecondsHavePassed) {
    const Sent sent = Run(1000, [&](int64_t elapsed) {
        if (elapsed % 50 == 0) {
            ASSERT_EQ(client->SetRoomPosition(id, static_cast<int32_t>(elapsed), 0, 0, 0, 0, 0), ZEL_NO_ERROR);
        }
    });
    // The first pass past 200 ms after each send.
    EXPECT_EQ(sent, (Sent{{'P', 210}, {'P', 420}, {'P', 630}, {'P', 840}}));
}

TEST_F(Cadence, FirstPositionAtTheOriginGoesOutAsAChangeAndIsNotResent) {
    // The origin without rotation matches the zeros a room holds before any position; repeated, it is
    // unchanged and waits for the keep-alive (at 5.5 s).
    const Sent sent = Run(5000, [&](int64_t elapsed) {
        if (elapsed % 50 == 0) {
            ASSERT_EQ(client->SetRoomPosition(id, 0, 0, 0, 0, 0, 0), ZEL_NO_ERROR);
        }
    });
    EXPECT_EQ(sent, (Sent{{'P', 210}}));
}

TEST_F(Cadence, WithoutPositionAPingGoesOutEverySixSeconds) {
    EXPECT_EQ(Run(13000), (Sent{{'G', 5500}, {'G', 11500}}));
}

TEST_F(Cadence, WaitingForTheAudioServerPingsInsteadOfSendingThePosition) {
    Engine(id)->stats.audio_server_name[0] = '\0';
    ASSERT_EQ(client->SetRoomPosition(id, 1, 1, 1, 0, 0, 0), ZEL_NO_ERROR);
    EXPECT_EQ(Run(7000), (Sent{{'G', 5500}}));
    EXPECT_EQ(room->room_state, ROOM_STATE_AS_CONNECT);
    EXPECT_TRUE(room->pos_dirty);
    // The audio server answers: the position goes out at the next pass.
    std::strcpy(Engine(id)->stats.audio_server_name, "as-1");
    EXPECT_EQ(Run(10), (Sent{{'P', 10}}));
    EXPECT_EQ(room->room_state, ROOM_STATE_AS_CONNECTED);
}

}  // namespace
}  // namespace clienttest
