// The loopback room manager and room server, driven as a client drives them: over the project's own room
// transport, with encoded room packets.

#include "protocol/complaint_request.h"
#include "protocol/room_disconnect.h"
#include "protocol/room_emphasise.h"
#include "protocol/room_info.h"
#include "protocol/room_join.h"
#include "protocol/room_join_reply.h"
#include "protocol/room_leave.h"
#include "protocol/room_mute.h"
#include "protocol/room_position.h"
#include "protocol/room_request.h"
#include "tests/support/wait_for.h"
#include "tools/loopback/loopback_peers.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelpeers {
namespace {

// One client-side room connection on its own loopback port.
class Client {
public:
    // Each Client connects toward the server port when it is built, so every test creates its
    // clients before sending through them.
    explicit Client(uint16_t serverPort) : serverPort_(serverPort) {
        connection_.Connect(kLoopback, serverPort_);
    }
    // Returns only whether SendTo accepted the encoded bytes, not whether the server handled them;
    // that is why the tests later poll the directory with WaitFor.
    bool Send(Packet::RoomPacket& packet) {
        const std::string bytes = packet.Encode(false);
        return connection_.SendTo(bytes, serverPort_);
    }
    // Plain datagram, as positions travel.
    bool SendUnreliable(Packet::RoomPacket& packet) {
        const std::string bytes = packet.Encode(false);
        // The unreliable path needs an established connection, so it first waits until IsConnected
        // reports true and returns false if that wait gives up.
        if (!zeltest::WaitFor([&] { return connection_.IsConnected(kLoopback, serverPort_); })) return false;
        return connection_.SendUnreliableTo(bytes.data(), static_cast<uint32_t>(bytes.size()), kLoopback,
                                            serverPort_);
    }
    // Blocks for up to ten seconds and returns an empty optional on timeout; callers check
    // has_value before reading Type or bytes.
    std::optional<LoopbackConnection::Message> Next() { return connection_.Next(std::chrono::seconds(10)); }
    void Disconnect() { connection_.Disconnect(kLoopback, serverPort_); }
    uint16_t Port() const { return connection_.Port(); }

private:
    uint16_t serverPort_;
    LoopbackConnection connection_;
};

// Every test turns the text returned by peers.Issue() into a RoomToken through this helper.
RoomToken Decode(const std::string& text) { return RoomToken(text, RoomToken::kDecodeClient, true); }

// Sends a RoomJoin with fixed version strings and takes the next message as the reply. The checks
// are EXPECT, not ASSERT, so a missing or wrong reply records a failure but still returns a reply
// decoded from an empty string, and the caller carries on.
Packet::RoomJoinReply Join(Client& client, const RoomToken& token, uint64_t player, const char* name = "Ann") {
    Packet::RoomJoin join(RoomToken::kDecodeClient);
    join.client_app_version = "1.0";
    join.client_dll_version = "1.3.0";
    join.token = token;
    join.game_player_id = player;
    join.player_name = name;
    EXPECT_TRUE(client.Send(join));
    const auto got = client.Next();
    EXPECT_TRUE(got.has_value());
    EXPECT_EQ(got ? got->Type() : 0, Packet::RoomJoinReply::kType);
    return Packet::RoomJoinReply(got ? got->bytes : std::string());
}

class RoomPeers : public ::testing::Test {
protected:
    // Scans the directory's players in order and returns a copy of the first record with that game
    // id. nullopt is how the tests see that a player left or was never admitted.
    std::optional<PlayerRecord> Player(uint64_t gameId) {
        for (const PlayerRecord& p : peers.Directory().Players()) {
            if (p.game_player_id == gameId) return p;
        }
        return std::nullopt;
    }

    LoopbackPeers peers;
};

TEST_F(RoomPeers, TokensCarryTheRoomManagerAndAValidChecksum) {
    const RoomToken token = Decode(peers.Issue());
    RoomToken copy = token;
    EXPECT_TRUE(copy.VerifyChecksum());
    EXPECT_EQ(copy.GetClientData().rmanager_fqdn, "127.0.0.1");
    EXPECT_EQ(copy.GetClientData().rmanager_port, peers.RoomManager().Port());
    EXPECT_EQ(copy.client_version, "1.3.0");
    EXPECT_EQ(copy.signature.size(), 16u);
    EXPECT_TRUE(peers.Directory().Admits(token));
    // Each Issue call yields a new signature, so two issued tokens never share one.
    EXPECT_NE(Decode(peers.Issue()).signature, token.signature);
}

TEST_F(RoomPeers, RoomManagerNamesTheRoomServerOnlyForIssuedTokens) {
    const RoomToken issued = Decode(peers.Issue());
    RoomToken badChecksum = issued;
    // Flipping one bit of a checksum byte leaves every other field as issued, so only the checksum
    // check can refuse this token.
    badChecksum.checksum[3] = static_cast<char>(badChecksum.checksum[3] ^ 0x40);
    // This token carries a correct checksum over a signature that was never issued, so its refusal
    // must come from the signature itself.
    RoomToken otherSecret = issued;
    otherSecret.signature = "another secret!!";
    otherSecret.ComputeChecksum();
    TokenFields unknownFields;
    // Default fields with only the room manager's port give a token that reaches this manager but
    // names a room that was never issued.
    unknownFields.rm_port = peers.RoomManager().Port();
    const RoomToken unknownRoom = MakeRoomToken(unknownFields);

    struct Case {
        const char* name;
        const RoomToken* token;
        int32_t error;
    };
    // Even a refusal comes back as a RoomInfo echoing the request's room guid; only the error
    // field differs.
    const Case cases[] = {{"issued", &issued, 0},
                          {"bad checksum", &badChecksum, RoomManagerPeer::kRefused},
                          {"other secret", &otherSecret, RoomManagerPeer::kRefused},
                          {"room never issued", &unknownRoom, RoomManagerPeer::kRefused}};
    // One client sends all four requests in turn and reads each reply right after its request, so
    // each message belongs to the case being traced.
    Client client(peers.RoomManager().Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packet::RoomRequest request(RoomToken::kDecodeClient);
        request.client_app_version = "1.0";
        request.client_dll_version = "1.3.0";
        request.token = *c.token;
        ASSERT_TRUE(client.Send(request));
        const auto got = client.Next();
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->Type(), Packet::RoomInfo::kType);
        const Packet::RoomInfo info(got->bytes);
        EXPECT_EQ(info.error, c.error);
        EXPECT_EQ(info.room_guid, c.token->guid);
        // The room server's address is checked only on success; the address fields of refusals are
        // not examined.
        if (c.error == 0) {
            EXPECT_EQ(info.room_server_ip, kLoopback);
            EXPECT_EQ(info.room_server_port, peers.RoomServer().Port());
        }
    }
    // The fixture's peers live for the whole test, so the counters add up over the four cases:
    // four requests, three of them refused.
    const DirectoryCounts counts = peers.Directory().Counts();
    EXPECT_EQ(counts.room_requests, 4u);
    EXPECT_EQ(counts.refusals, 3u);
}

TEST_F(RoomPeers, RoomServerAdmitsPlayersAndNamesTheAudioServer) {
    const RoomToken token = Decode(peers.Issue());
    Client ann(peers.RoomServer().Port());
    Client bob(peers.RoomServer().Port());
    const Packet::RoomJoinReply a = Join(ann, token, 41, "Ann");
    const Packet::RoomJoinReply b = Join(bob, token, 42, "Bob");
    for (const auto* reply : {&a, &b}) {
        EXPECT_EQ(reply->error, 0);
        EXPECT_EQ(reply->room_guid, token.guid);
        EXPECT_EQ(reply->as_ip, kLoopback);
        EXPECT_EQ(reply->as_port, peers.AudioServer().Port());
        EXPECT_EQ(reply->channel_mapping, 0);
    }
    // Joining with the same token puts both players in the same server-side room, while each
    // player gets a distinct player id.
    EXPECT_EQ(a.wend_room_id, b.wend_room_id);
    EXPECT_NE(a.wend_player_id, b.wend_player_id);

    // The audio server finds a player by the id its engine announces: player id with the game id on top.
    const uint64_t engineId = a.wend_player_id | (uint64_t{a.wend_game_id} << 48);
    const auto found = peers.Directory().FindByEngineId(engineId);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->game_player_id, 41u);
    EXPECT_EQ(found->name, "Ann");
    // The bare player id without the game id bits must not match. This holds only while the game
    // id bits are nonzero.
    EXPECT_FALSE(peers.Directory().FindByEngineId(a.wend_player_id).has_value());

    // A second room gets its own server-side id.
    Client carl(peers.RoomServer().Port());
    // A token from a separate Issue call yields a different room id than the first token.
    EXPECT_NE(Join(carl, Decode(peers.Issue()), 43).wend_room_id, a.wend_room_id);

    // Recomputing the checksum makes the signature the only invalid part. The room server answers
    // kRefused, and no record for game id 44 appears.
    RoomToken forged = token;
    forged.signature = "guessed";
    forged.ComputeChecksum();
    Client eve(peers.RoomServer().Port());
    EXPECT_EQ(Join(eve, forged, 44).error, RoomServerPeer::kRefused);
    EXPECT_FALSE(Player(44).has_value());
}

TEST_F(RoomPeers, PlayerUpdatesReachTheDirectoryFromThePlayersOwnConnectionOnly) {
    const RoomToken token = Decode(peers.Issue());
    Client ann(peers.RoomServer().Port());
    Client mallory(peers.RoomServer().Port());
    const Packet::RoomJoinReply joined = Join(ann, token, 41);

    Packet::RoomPosition position;
    position.game_player_id = 41;
    position.wend_room_id = joined.wend_room_id;
    position.x = 10;
    position.y = -20;
    position.z = 3;
    position.yaw = 450;  // kept modulo a turn
    // The position goes as a plain datagram, while mute and emphasis use the ordinary send.
    ASSERT_TRUE(ann.SendUnreliable(position));
    Packet::RoomMute mute;
    mute.muter = 41;
    mute.wend_room_id = joined.wend_room_id;
    mute.muted_players = {7, 9};
    ASSERT_TRUE(ann.Send(mute));
    Packet::RoomEmphasise emphasis;
    emphasis.emphasiser = 41;
    emphasis.wend_room_id = joined.wend_room_id;
    emphasis.emphasised_players = {{9, 2.5f}};
    ASSERT_TRUE(ann.Send(emphasis));
    // Sends return before the server processes them, so the test waits until each counter reads
    // exactly one before reading the record.
    ASSERT_TRUE(zeltest::WaitFor([&] {
        const DirectoryCounts c = peers.Directory().Counts();
        return c.positions == 1 && c.mute_lists == 1 && c.emphasis_lists == 1;
    }));
    auto ann41 = Player(41);
    ASSERT_TRUE(ann41.has_value());
    EXPECT_TRUE(ann41->has_position);
    EXPECT_EQ(ann41->x, 10);
    EXPECT_EQ(ann41->y, -20);
    // The yaw of 450 is stored as 450 - 360 = 90.
    EXPECT_EQ(ann41->yaw, 90);
    EXPECT_EQ(ann41->muted, (std::set<uint64_t>{7, 9}));
    EXPECT_EQ(ann41->emphasis.at(9), 2.5f);

    // Another connection that names the player changes nothing, a leave included.
    Packet::RoomMute spoofed = mute;
    spoofed.muted_players = {};
    ASSERT_TRUE(mallory.Send(spoofed));
    Packet::RoomLeave spoofedLeave;
    spoofedLeave.game_player_id = 41;
    spoofedLeave.wend_room_id = joined.wend_room_id;
    ASSERT_TRUE(mallory.Send(spoofedLeave));
    // The checks after this wait assume the packets from mallory's connection have been handled by
    // the time the complaint from ann's connection is counted; the mute list must still hold two
    // ids and no leave may be counted.
    Packet::ComplaintRequest complaint(41, true, 9, "a", "b", "c");
    complaint.wend_room_id = joined.wend_room_id;
    ASSERT_TRUE(ann.Send(complaint));
    ASSERT_TRUE(zeltest::WaitFor([&] { return peers.Directory().Counts().complaints == 1; }));
    EXPECT_EQ(Player(41)->muted.size(), 2u);
    EXPECT_EQ(peers.Directory().Counts().leaves, 0u);

    // The leave is identical to the one sent from mallory's connection; only the sending
    // connection differs, and this time the record disappears and the leave count reaches 1.
    Packet::RoomLeave leave = spoofedLeave;
    ASSERT_TRUE(ann.Send(leave));
    ASSERT_TRUE(zeltest::WaitFor([&] { return !Player(41).has_value(); }));
    EXPECT_EQ(peers.Directory().Counts().leaves, 1u);
}

TEST_F(RoomPeers, ASecondConnectionOfThePlayerReplacesTheFirst) {
    const RoomToken token = Decode(peers.Issue());
    Client first(peers.RoomServer().Port());
    Client second(peers.RoomServer().Port());
    const uint64_t id = Join(first, token, 41).wend_player_id;
    // Rejoining with the same game id returns the same player id. The first connection is then
    // told it was replaced, and the directory's endpoint moves to the second client's port.
    EXPECT_EQ(Join(second, token, 41).wend_player_id, id);
    const auto told = first.Next();
    ASSERT_TRUE(told.has_value());
    ASSERT_EQ(told->Type(), Packet::RoomDisconnect::kType);
    const Packet::RoomDisconnect disconnect(told->bytes);
    EXPECT_EQ(disconnect.reason, RoomServerPeer::kReplaced);
    EXPECT_EQ(disconnect.room_guid, token.guid);
    EXPECT_EQ(Player(41)->room_endpoint.port, second.Port());
}

TEST_F(RoomPeers, APlayerWhoseConnectionEndsLeavesTheRoom) {
    Client ann(peers.RoomServer().Port());
    Join(ann, Decode(peers.Issue()), 41);
    ASSERT_TRUE(Player(41).has_value());
    ann.Disconnect();
    // Ending the connection, without any leave packet, must still remove the player; the wait is
    // allowed 15 seconds.
    EXPECT_TRUE(zeltest::WaitFor([&] { return !Player(41).has_value(); }, std::chrono::seconds(15)));
}

TEST_F(RoomPeers, PeersListenOnLoopbackOnly) {
    // For each peer port, a new UDP socket binds that port on another loopback address; a
    // successful bind shows the peer holds only its own address and not the wildcard.
    for (uint16_t port : {peers.RoomManager().Port(), peers.RoomServer().Port(), peers.AudioServer().Port()}) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in other{};
        other.sin_family = AF_INET;
        other.sin_port = htons(port);
        other.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
        // Another address of the host is still free on the port: the peer did not bind every address.
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&other), sizeof other), 0) << "port " << port;
        ::close(s);
    }
}

}  // namespace
}  // namespace zelpeers
