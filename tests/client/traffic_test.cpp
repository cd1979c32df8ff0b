// Attachments, reception and dispatch, and what the client sends, against loopback room managers and room
// servers.

#include "client/result_codes.h"
#include "protocol/complaint_request.h"
#include "protocol/room_join.h"
#include "protocol/room_leave.h"
#include "protocol/room_mute.h"
#include "protocol/room_ping.h"
#include "protocol/room_position.h"
#include "tests/client/client_fixture.h"

namespace clienttest {
namespace {

// Info() stamps this GUID by default, and the tests expect packets naming it to reach the room
// joined in SetUp, while the all-nines GUID further down is reported as not found.
const RoomGuid kTrafficGuid{1, 2, 3, 4, 5, 6, 7};

// Each test starts with a client initialised on a free port and one joined room, kept in id and
// room, so helpers that take no room act on that one.
class Traffic : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Tests address their packets to the fixture's port, which the client listens on after
        // this call.
        InitialiseOnFreePort();
        // An ASSERT inside SetUp stops the setup early, leaving room as nullptr if the join fails.
        ASSERT_EQ(Join(TokenSpec{}, &id), ZEL_NO_ERROR);
        room = Room(id);
    }

    // Changing instance_id makes the second room's GUID differ from the default token's. EXPECT_EQ
    // is used instead of ASSERT_EQ because gtest's ASSERT macros only work in functions returning
    // void.
    uint16_t JoinAnother(uint16_t instance) {
        TokenSpec spec;
        spec.guid.instance_id = instance;
        uint16_t other = 0;
        EXPECT_EQ(Join(spec, &other), ZEL_NO_ERROR);
        return other;
    }

    // The manager address is written before AcquireRoomManager, inside the same Exclusive call.
    // The acquisition is keyed by that address: Refs() counts the client's connections to that
    // same loopback port.
    void AttachManager(WendRoom* r, const LoopbackServer& rm) {
        Exclusive([&] {
            r->room_manager_ip = kLoopback;
            r->room_manager_port = rm.Port();
            client->AcquireRoomManager(r);
        });
    }
    void AttachServer(WendRoom* r, const LoopbackServer& rs) {
        Exclusive([&] {
            r->room_server_ip = kLoopback;
            r->room_server_port = rs.Port();
            client->AcquireRoomServer(r);
        });
    }
    // A pointer to a bool member lets one helper wait on either room_manager_conn or
    // room_server_conn. It reads the flag under the room's lock on each WaitFor poll and returns
    // whatever WaitFor returns.
    bool RoomSees(bool WendRoom::*flag, WendRoom* r = nullptr) {
        WendRoom* target = r != nullptr ? r : room;
        return zeltest::WaitFor([&] {
            ScopedLock hold(target->room_lock.get());
            return target->*flag;
        });
    }
    // Reads room_state under room_lock, the same lock RoomSees takes.
    int32_t State() {
        ScopedLock hold(room->room_lock.get());
        return room->room_state;
    }
    void SetState(int32_t state) {
        ScopedLock hold(room->room_lock.get());
        room->room_state = state;
    }
    // Counts the client's connections to this server's loopback port, which all rooms attached to
    // that server share.
    uint32_t Refs(const LoopbackServer& server) { return client->ConnectionReferences(kLoopback, server.Port()); }
    // Counts attachment entries for the role, one per attached room.
    size_t Attached(ZEL_client::ServerRole role) { return client->Attachments(role).size(); }

    // With error 0 the client moves the room toward the named server; with error 1 it ends in
    // ROOM_STATE_RM_DELAY with ZEL_SERVER_NOT_AVAILABLE, which later tests send last as a marker.
    static std::string Info(int32_t error, uint16_t serverPort, const RoomGuid& guid = kTrafficGuid) {
        Packet::RoomInfo info;
        info.room_guid = guid;
        info.room_server_ip = kLoopback;
        info.room_server_port = serverPort;
        info.error = error;
        return info.Encode(false);
    }

    uint16_t id = 0;
    WendRoom* room = nullptr;
};

TEST_F(Traffic, RoomsShareOneCountedConnectionPerServer) {
    LoopbackServer rm;
    const uint16_t otherId = JoinAnother(2);
    WendRoom* other = Room(otherId);
    AttachManager(room, rm);
    AttachManager(other, rm);
    EXPECT_EQ(Attached(ZEL_client::ServerRole::kRoomManager), 2u);
    // Two attachments share one connection, whose count stays 1 while any room is attached and
    // falls to 0 only when the last room is released.
    EXPECT_EQ(Refs(rm), 1u);
    // Both rooms see the connection come up in the same refresh.
    ASSERT_TRUE(RoomSees(&WendRoom::room_manager_conn, room));
    ASSERT_TRUE(RoomSees(&WendRoom::room_manager_conn, other));
    // The manager sees a peer at the client's own port, so the connection is made from the socket
    // that tests send to.
    EXPECT_TRUE(rm.IsConnected(kLoopback, port));

    // Acquiring again drops and re-adds the room's entry; the connection stays.
    AttachManager(room, rm);
    EXPECT_EQ(Attached(ZEL_client::ServerRole::kRoomManager), 2u);
    EXPECT_EQ(Refs(rm), 1u);
    Exclusive([&] { client->ReleaseRoomManager(room); });
    EXPECT_EQ(Attached(ZEL_client::ServerRole::kRoomManager), 1u);
    EXPECT_EQ(Refs(rm), 1u);
    // Releasing clears the room's flag immediately, whereas after attaching the flag only comes up
    // on a later pass, which RoomSees waits for.
    EXPECT_FALSE(room->room_manager_conn);
    Exclusive([&] { client->ReleaseRoomManager(other); });
    EXPECT_EQ(Attached(ZEL_client::ServerRole::kRoomManager), 0u);
    EXPECT_EQ(Refs(rm), 0u);
    // Releasing a room without an entry changes nothing.
    Exclusive([&] { client->ReleaseRoomManager(other); });
    EXPECT_EQ(Refs(rm), 0u);
}

// Re-acquiring the only attachment takes the count to zero and back, ending with one entry, one
// reference and the room's flag set again.
TEST_F(Traffic, OnlyAttachmentOfAServerGoesToZeroAndBackWhenAcquiredAgain) {
    LoopbackServer rs;
    AttachServer(room, rs);
    ASSERT_TRUE(RoomSees(&WendRoom::room_server_conn));
    AttachServer(room, rs);
    EXPECT_EQ(Attached(ZEL_client::ServerRole::kRoomServer), 1u);
    EXPECT_EQ(Refs(rs), 1u);
    EXPECT_TRUE(RoomSees(&WendRoom::room_server_conn));
}

TEST_F(Traffic, RoomInfoFromTheRoomManagerMovesTheRoom) {
    LoopbackServer rm;
    AttachManager(room, rm);
    ASSERT_TRUE(rm.SendTo(Info(0, 4444), port));
    // The next pass moves the room on from the room information to the room server it names.
    ASSERT_TRUE(zeltest::WaitFor([&] { return State() >= ROOM_STATE_RM_RINFRECEIVED; }));
    // The lock is held until the end of the test, so the reads below all see one consistent room.
    ScopedLock hold(room->room_lock.get());
    EXPECT_EQ(room->room_server_ip, kLoopback);
    EXPECT_EQ(room->room_server_port, 4444);
    EXPECT_EQ(room->rm_retries, 0);
    // The RoomInfo is logged exactly once for the manager's address.
    EXPECT_EQ(log.Count("[Packet]: from 127.0.0.1:" + std::to_string(rm.Port())), 1u);
}

TEST_F(Traffic, RoomPacketsFromOtherSendersAreDropped) {
    LoopbackServer rm;
    LoopbackServer rs;
    LoopbackServer stranger;
    AttachManager(room, rm);
    AttachServer(room, rs);
    ASSERT_TRUE(RoomSees(&WendRoom::room_server_conn));
    // The stranger opens its own connection to the client's port, so its packets arrive from a
    // third address that the room never attached.
    Exclusive([&] { stranger.Connect(kLoopback, port); });

    Packet::RoomDisconnect disconnect;
    disconnect.room_guid = kTrafficGuid;
    disconnect.reason = 1;
    // A stranger naming the room's GUID, and the room server sending what only the room manager may.
    ASSERT_TRUE(stranger.SendTo(Info(0, 9999), port));
    ASSERT_TRUE(stranger.SendTo(disconnect.Encode(false), port));
    ASSERT_TRUE(rs.SendTo(Info(0, 9999), port));
    // The three drops are the stranger's RoomInfo, the stranger's disconnect, and the room
    // server's RoomInfo. Only the first two are checked by their own log text below.
    ASSERT_TRUE(zeltest::WaitFor([&] { return log.Count(": dropped") == 3; }));
    EXPECT_EQ(log.Count("RoomInfo from 127.0.0.1:" + std::to_string(stranger.Port()) +
                        " is not from the room manager of room " + kTrafficGuid.ToString()),
              1u);
    EXPECT_EQ(log.Count("Room Disconnect from 127.0.0.1:" + std::to_string(stranger.Port()) +
                        " is not from the room server"),
              1u);
    // None of the dropped packets took effect: state, error and server port are unchanged, and
    // port 9999 was never applied.
    EXPECT_EQ(State(), ROOM_STATE_INIT);
    EXPECT_EQ(room->last_error, 0);
    EXPECT_EQ(room->room_server_port, rs.Port());

    // The room's own room server is heard.
    ASSERT_TRUE(rs.SendTo(disconnect.Encode(false), port));
    // The same disconnect (reason 1), now from the room's own server, fails the room with
    // ZEL_SERVER_REPLACED.
    ASSERT_TRUE(zeltest::WaitFor([&] { return State() == ROOM_STATE_FAILED; }));
    EXPECT_EQ(room->last_error, ZEL_SERVER_REPLACED);
}

TEST_F(Traffic, UnknownGuidAndUnreadTypesAreLoggedAndReadingGoesOn) {
    LoopbackServer rm;
    AttachManager(room, rm);
    const RoomGuid unknown{9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(rm.SendTo(Info(0, 1, unknown), port));
    // The client has no handler for a RoomJoin, so the log line names its type and its encoded
    // length.
    Packet::RoomJoin join(RoomToken::kDecodeClient);
    const std::string joinBytes = join.Encode(false);
    ASSERT_TRUE(rm.SendTo(joinBytes, port));
    ASSERT_TRUE(rm.SendTo(std::string("\x05\x8A", 2) + std::string(10, 'x'), port));
    // Reading carries on past this packet, as the final RoomInfo still takes effect.
    ASSERT_TRUE(rm.SendTo(std::string("\x05\x82\x01", 3), port));  // a RoomInfo that ends early
    // Sent last, so reaching ROOM_STATE_RM_DELAY shows the four earlier packets on this connection
    // were read first.
    ASSERT_TRUE(rm.SendTo(Info(1, 0), port));
    ASSERT_TRUE(zeltest::WaitFor([&] { return State() == ROOM_STATE_RM_DELAY; }));
    const std::string from = "127.0.0.1:" + std::to_string(rm.Port());
    EXPECT_EQ(log.Count("Internal error: RoomInfo from " + from + " - could not find room " + unknown.ToString()), 1u);
    EXPECT_EQ(log.Count("Unrecognised packet. Type: 83 (len " + std::to_string(joinBytes.size()) +
                        ")\tPacket came from host " + from),
              1u);
    EXPECT_EQ(log.Count("Unrecognised packet"), 1u);  // not for 0x8A
    EXPECT_EQ(log.Count("CRITICAL [Tick]"), 1u);
    // Error 1 in the marker RoomInfo becomes ZEL_SERVER_NOT_AVAILABLE.
    EXPECT_EQ(room->last_error, ZEL_SERVER_NOT_AVAILABLE);
}

TEST_F(Traffic, LongMessageGrowsTheReceiveBufferToItsLength) {
    LoopbackServer rm;
    AttachManager(room, rm);
    // Two type bytes plus 29998 filler bytes make a 30000-byte message, which is exactly the
    // buffer size checked below.
    const std::string big = std::string("\x05\x8A", 2) + std::string(29998, 'b');
    ASSERT_TRUE(rm.SendTo(big, port));
    ASSERT_TRUE(rm.SendTo(Info(1, 0), port));
    ASSERT_TRUE(zeltest::WaitFor([&] { return State() == ROOM_STATE_RM_DELAY; }));
    Exclusive([&] { EXPECT_EQ(client->Lifecycle().receive_buffer_size, 30000u); });
    EXPECT_EQ(log.Count("Unrecognised"), 0u);
}

TEST_F(Traffic, WhatIsSentAndWhen) {
    LoopbackServer rs;
    AttachServer(room, rs);
    ASSERT_TRUE(RoomSees(&WendRoom::room_server_conn));
    Exclusive([&] {
        room->wend_room_id = 31;
        room->game_player_id = 77;
        // With pos_valid false nothing is sent, so the first message the server gets is the mute
        // list.
        client->SendPosition(room);  // no valid position: nothing
        client->SendMuteList(room);  // an empty list still goes out
        client->SendMuteList(nullptr);
    });
    auto first = rs.Next();
    ASSERT_TRUE(first.has_value());
    // The mute carries game_player_id as muter and wend_room_id, set just above to 77 and 31.
    ASSERT_EQ(first->Type(), Packet::RoomMute::kType);
    Packet::RoomMute mute(first->bytes);
    EXPECT_EQ(mute.muter, 77u);
    EXPECT_EQ(mute.wend_room_id, 31u);
    EXPECT_TRUE(mute.muted_players.empty());

    Exclusive([&] {
        room->pos_valid = true;
        room->x = -3;
        room->yaw = 270;
        client->SendPosition(room);
        room->muted_players = {8, 2};
        client->SendMuteList(room);
    });
    // The position and the mute list may arrive in either order, so each is found by its type.
    std::vector<LoopbackServer::Message> got;
    ASSERT_TRUE(zeltest::WaitFor([&] {
        // Short 1 ms polls keep each WaitFor check brief while messages are collected.
        if (auto m = rs.Next(std::chrono::milliseconds(1))) got.push_back(*m);
        return got.size() == 2;
    }));
    const auto position = std::find_if(got.begin(), got.end(), [](auto& m) { return m.Type() == 0x85; });
    ASSERT_NE(position, got.end());
    Packet::RoomPosition decoded(position->bytes);
    EXPECT_EQ(decoded.x, -3);
    EXPECT_EQ(decoded.yaw, 270);
    const auto list = std::find_if(got.begin(), got.end(), [](auto& m) { return m.Type() == 0x86; });
    ASSERT_NE(list, got.end());
    // Set as {8, 2}, the list is received as {2, 8}.
    EXPECT_EQ(Packet::RoomMute(list->bytes).muted_players, (std::vector<uint64_t>{2, 8}));
}

TEST_F(Traffic, LeaveGoesOutOnlyWhileTheRoomServerIsConnected) {
    LoopbackServer rs;
    AttachServer(room, rs);
    // Not yet connected in the room's eyes: no leave.
    Exclusive([&] {
        ScopedLock hold(room->room_lock.get());
        // Clearing the flag under the room lock makes SendRoomLeave send nothing. RoomSees then
        // waits for a later pass to set the flag again.
        room->room_server_conn = false;
        client->SendRoomLeave(room);
    });
    ASSERT_TRUE(RoomSees(&WendRoom::room_server_conn));
    Exclusive([&] { room->wend_room_id = 12; });
    EXPECT_EQ(client->RunLeaveRoom(id), ZEL_NO_ERROR);
    auto message = rs.Next();
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->Type(), Packet::RoomLeave::kType);
    EXPECT_EQ(Packet::RoomLeave(message->bytes).wend_room_id, 12u);
    // No second message within 200 ms shows the earlier SendRoomLeave sent nothing and the leave
    // was not repeated.
    EXPECT_FALSE(rs.Next(std::chrono::milliseconds(200)).has_value());
}

TEST_F(Traffic, ShutdownSendsTheLeaveOfConnectedRooms) {
    LoopbackServer rs;
    // This room is never attached to a server, so the single message received comes from the room
    // attached below.
    JoinAnother(5);  // never reaches a room server
    AttachServer(room, rs);
    ASSERT_TRUE(RoomSees(&WendRoom::room_server_conn));
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_ERROR);
    auto message = rs.Next();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->Type(), Packet::RoomLeave::kType);
}

TEST_F(Traffic, ComplaintChecksAndDelivery) {
    LoopbackServer rs;
    AttachServer(room, rs);
    ASSERT_TRUE(RoomSees(&WendRoom::room_server_conn));
    // The checks run in this order: null text gives ZEL_NULL_PARAMETER, an id with no room gives
    // ZEL_INVALID_ROOM_ID, and a state other than ROOM_STATE_AS_CONNECTED gives
    // ZEL_COMPLAINT_NOT_CONNECTED.
    EXPECT_EQ(client->RunComplaintRequest(id, 1, 5, nullptr, "b", "c"), ZEL_NULL_PARAMETER);
    EXPECT_EQ(client->RunComplaintRequest(id + 1, 1, 5, "a", "b", "c"), ZEL_INVALID_ROOM_ID);
    SetState(ROOM_STATE_AS_CONNECT);
    EXPECT_EQ(client->RunComplaintRequest(id, 1, 5, "a", "b", "c"), ZEL_COMPLAINT_NOT_CONNECTED);

    // Queued while connected, but the room falls back before its next pass: dropped unsent. Holding a unit
    // and the client mutex, as the worker does, keeps the worker's passes out meanwhile.
    {
        ClientHold asTheWorker = client->HoldClient(false);
        SetState(ROOM_STATE_AS_CONNECTED);
        EXPECT_EQ(client->ComplaintRequest(id, 0, 5, "dropped", "b", "c"), ZEL_NO_ERROR);
        SetState(ROOM_STATE_INIT);
        // The pass runs in ROOM_STATE_INIT and empties the queue without sending, so the server
        // never receives the "dropped" complaint.
        client->RoomTick(room);
        EXPECT_TRUE(room->outgoing.empty());
    }

    // Long texts are cut: the 600-character texts to 511 characters and the 5000-character one to
    // 4095.
    const std::string long600(600, 't');
    const std::string long5000(5000, 'u');
    Exclusive([&] {
        room->wend_room_id = 40;
        room->game_player_id = 77;
        SetState(ROOM_STATE_AS_CONNECTED);
    });
    EXPECT_EQ(client->RunComplaintRequest(id, 1, 5, long600.c_str(), long600.c_str(), long5000.c_str()),
              ZEL_NO_ERROR);
    auto message = rs.Next();
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->Type(), Packet::ComplaintRequest::kType);
    Packet::ComplaintRequest complaint(message->bytes);
    EXPECT_EQ(complaint.complainer_id, 77u);
    // has_complainee and complainee_id come from the 1 and 5 arguments.
    EXPECT_TRUE(complaint.has_complainee);
    EXPECT_EQ(complaint.complainee_id, 5u);
    EXPECT_EQ(complaint.wend_room_id, 40u);
    EXPECT_EQ(complaint.text_1, long600.substr(0, 511));
    EXPECT_EQ(complaint.text_2, long600.substr(0, 511));
    EXPECT_EQ(complaint.text_3, long5000.substr(0, 4095));
    // Three calls used this id with flag 1: the null-text call, the not-connected call and the
    // delivered one. Each is logged even when refused. The flag-0 call and the id+1 call do not
    // match.
    EXPECT_EQ(log.Count("Room " + std::to_string(id) + ", has complainnee 1, id 5"), 3u);
}

TEST_F(Traffic, SendAnswersMinusOneWhenTheConnectionRefuses) {
    Packet::RoomPing ping;
    // No peer at this address: the connection refuses.
    Exclusive([&] { EXPECT_EQ(client->Send(ping, kLoopback, 9, true), -1); });
    Packet::RoomPosition position;
    // Both values of the last argument give -1 for the refused address, and neither logs a
    // critical send line.
    Exclusive([&] { EXPECT_EQ(client->Send(position, kLoopback, 9, false), -1); });
    EXPECT_EQ(log.Count("CRITICAL [Send]"), 0u);
}

TEST_F(Traffic, StateLogKeepsTheNewest99) {
    Exclusive([&] {
        // Each of the 150 ticks sees a state different from the previous one and so adds an entry.
        // The log keeps only the newest 99, and the last, with i = 149 (odd), is ROOM_STATE_INIT.
        for (int i = 0; i < 150; ++i) {
            room->room_state = i % 2 == 0 ? ROOM_STATE_RM_CONNECT : ROOM_STATE_INIT;
            client->RoomTick(room);
        }
        EXPECT_EQ(room->room_state_log.size(), 99u);
        EXPECT_EQ(room->room_state_log.back().state, ROOM_STATE_INIT);
        // No entry while the state stays.
        client->RoomTick(room);
        EXPECT_EQ(room->room_state_log.size(), 99u);
        EXPECT_EQ(room->room_state_log.back().state, ROOM_STATE_INIT);
    });
}

}  // namespace
}  // namespace clienttest
