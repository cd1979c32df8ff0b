/*
 * Implements the loopback room server's side of the protocol: Handle decodes each message by type
 * and applies it to the shared directory, replying only to joins. A join is admitted when the
 * directory issued its token; an earlier connection of the same player is told it was replaced,
 * and the reply carries the player's ids and the audio server's port. Position, mute, emphasis,
 * leave, ping and complaint messages change or count state only when room, player id and sender
 * endpoint match a joined player; otherwise they are dropped silently. PeerGone removes the
 * players of a connection that ended.
 */
#include "tools/loopback/room_server_peer.h"

#include "net/socket_address.h"
#include "protocol/complaint_request.h"
#include "protocol/room_disconnect.h"
#include "protocol/room_emphasise.h"
#include "protocol/room_join.h"
#include "protocol/room_join_reply.h"
#include "protocol/room_leave.h"
#include "protocol/room_mute.h"
#include "protocol/room_ping.h"
#include "protocol/room_position.h"

namespace zelpeers {

RoomServerPeer::RoomServerPeer(RoomDirectory& directory, uint16_t audioServerPort, uint16_t port, PeerLog log)
    : RoomPeer("room server", directory, port, std::move(log)), audioServerPort_(audioServerPort) {
    Start();
}

RoomServerPeer::~RoomServerPeer() { Stop(); }

// Walks a copy of the player list because Leave changes the directory; every record from that
// endpoint is removed, in whatever room. These removals are not added to the leave count.
void RoomServerPeer::PeerGone(const IPv4Endpoint& endpoint) {
    for (const PlayerRecord& p : directory_.Players()) {
        if (p.room_endpoint == endpoint && directory_.Leave(p.wend_room_id, p.game_player_id, endpoint)) {
            Report("player " + std::to_string(p.game_player_id) + " lost its connection and left room " +
                   std::to_string(p.wend_room_id));
        }
    }
}

void RoomServerPeer::Handle(const LoopbackConnection::Message& message) {
    const IPv4Endpoint from{message.address, message.port};
    const std::string player = " from " + ZELNet::AddressText(from);
    switch (message.Type()) {
        case Packet::RoomJoin::kType: {
            const Packet::RoomJoin join(message.bytes);
            Packet::RoomJoinReply reply;
            reply.room_guid = join.token.guid;
            // A refused join still gets a reply, with the token's GUID and error 3, and the
            // directory stays unchanged.
            if (!directory_.Admits(join.token)) {
                reply.error = kRefused;
                directory_.Count([](DirectoryCounts& c) { ++c.refusals; });
                Report("refused a join with a token it did not issue" + player);
                Reply(reply, from);
                return;
            }
            const RoomDirectory::JoinResult joined = directory_.Join(join.token, join.game_player_id,
                                                                     join.player_name, from);
            directory_.Count([](DirectoryCounts& c) { ++c.joins; });
            // The old connection hears of its replacement before the new one gets its join reply.
            if (joined.replaced) {
                Packet::RoomDisconnect disconnect;
                disconnect.room_guid = joined.guid;
                disconnect.reason = kReplaced;
                Reply(disconnect, *joined.replaced);
                Report("player " + std::to_string(join.game_player_id) + " replaced its connection " +
                       ZELNet::AddressText(*joined.replaced));
            }
            reply.wend_player_id = joined.player.wend_player_id;
            reply.wend_game_id = joined.player.wend_game_id;
            reply.wend_room_id = joined.player.wend_room_id;
            // Join leaves the record's channel at its default of 0, so the reply assigns talk
            // target 0.
            reply.channel_mapping = joined.player.channel;
            reply.as_ip = kLoopback;
            reply.as_port = audioServerPort_;
            Reply(reply, from);
            Report("player " + std::to_string(join.game_player_id) + " \"" + join.player_name + "\" joined room " +
                   std::to_string(reply.wend_room_id) + " as " + std::to_string(reply.wend_player_id) + player +
                   "; audio server 127.0.0.1:" + std::to_string(audioServerPort_));
            return;
        }
        case Packet::RoomPosition::kType: {
            const Packet::RoomPosition p(message.bytes);
            if (directory_.SetPosition(p.wend_room_id, p.game_player_id, from, p.x, p.y, p.z, p.yaw)) {
                uint32_t positions = 0;
                // The count is read inside the same lock that raises it, so each accepted position
                // gets its own number: reports fall on the 1st, 26th, 51st and so on.
                directory_.Count([&](DirectoryCounts& c) { positions = ++c.positions; });
                // Positions come up to five times a second: the first and every 25th are reported.
                if (positions % 25 == 1) {
                    Report("player " + std::to_string(p.game_player_id) + " at (" + std::to_string(p.x) + ", " +
                           std::to_string(p.y) + ", " + std::to_string(p.z) + ") facing " + std::to_string(p.yaw));
                }
            }
            return;
        }
        case Packet::RoomMute::kType: {
            const Packet::RoomMute m(message.bytes);
            // The list becomes a set, so repeated ids collapse, while the report counts the ids as
            // sent. An empty list clears the player's mutes.
            if (directory_.SetMuted(m.wend_room_id, m.muter, from, {m.muted_players.begin(), m.muted_players.end()})) {
                directory_.Count([](DirectoryCounts& c) { ++c.mute_lists; });
                Report("player " + std::to_string(m.muter) + " mutes " + std::to_string(m.muted_players.size()) +
                       " player(s)");
            }
            return;
        }
        case Packet::RoomEmphasise::kType: {
            const Packet::RoomEmphasise e(message.bytes);
            std::map<uint64_t, float> gains;
            // A later entry for the same id overwrites an earlier gain; the stored map is then
            // replaced whole, not merged.
            for (const auto& entry : e.emphasised_players) gains[entry.game_player_id] = entry.gain;
            if (directory_.SetEmphasis(e.wend_room_id, e.emphasiser, from, gains)) {
                directory_.Count([](DirectoryCounts& c) { ++c.emphasis_lists; });
                Report("player " + std::to_string(e.emphasiser) + " emphasises " + std::to_string(gains.size()) +
                       " player(s)");
            }
            return;
        }
        case Packet::RoomLeave::kType: {
            const Packet::RoomLeave l(message.bytes);
            if (directory_.Leave(l.wend_room_id, l.game_player_id, from)) {
                directory_.Count([](DirectoryCounts& c) { ++c.leaves; });
                Report("player " + std::to_string(l.game_player_id) + " left room " + std::to_string(l.wend_room_id));
            }
            return;
        }
        case Packet::RoomPing::kType: {
            const Packet::RoomPing p(message.bytes);
            // Pings are only counted; no reply is sent.
            if (directory_.Knows(p.wend_room_id, p.game_player_id, from)) {
                directory_.Count([](DirectoryCounts& c) { ++c.pings; });
            }
            return;
        }
        case Packet::ComplaintRequest::kType: {
            const Packet::ComplaintRequest c(message.bytes);
            if (directory_.Knows(c.wend_room_id, c.complainer_id, from)) {
                directory_.Count([](DirectoryCounts& counts) { ++counts.complaints; });
                Report("player " + std::to_string(c.complainer_id) + " complains" +
                       (c.has_complainee ? " about " + std::to_string(c.complainee_id) : std::string()));
            }
            return;
        }
        // Unknown types are reported but not answered.
        default:
            Report("ignored a message of type " + std::to_string(message.Type()) + player);
    }
}

}  // namespace zelpeers
