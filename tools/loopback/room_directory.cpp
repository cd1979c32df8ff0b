/*
 * Keeps the loopback peers' shared state behind one mutex: the secrets of issued tokens, a
 * GUID-to-room-id map, a flat list of player records and the message counts. IssueToken records a
 * token's secret, Admits checks a forwarded token against it, and Join then places the player in
 * the room numbered for that GUID. Later updates find a player by room id, game player id and
 * sender endpoint together, so a message from another address changes nothing. Readers get copies
 * of records, not pointers into the list.
 */
#include "tools/loopback/room_directory.h"

#include <algorithm>

namespace zelpeers {

// Game id 0 leaves the player id unchanged; otherwise the game id fills bits 48 and up, e.g.
// player 1000 in game 7 gives (7 << 48) | 1000 = 1970324836975592.
uint64_t PlayerRecord::EngineId() const {
    return wend_game_id == 0 ? wend_player_id : wend_player_id | (uint64_t{wend_game_id} << 48);
}

// The token is built outside the lock; issuing again with the same GUID overwrites the stored
// secret, so tokens carrying the earlier secret stop being admitted.
std::string RoomDirectory::IssueToken(const TokenFields& fields) {
    const RoomToken token = MakeRoomToken(fields);
    std::lock_guard hold(mutex_);
    issued_[token.guid] = token.signature;
    return RoomTokenText(token);
}

// The checksum is checked first, without the lock; a token then passes only when its GUID was
// issued here and its signature equals the stored secret.
bool RoomDirectory::Admits(const RoomToken& token) const {
    if (!token.VerifyChecksum()) return false;
    std::lock_guard hold(mutex_);
    const auto it = issued_.find(token.guid);
    return it != issued_.end() && it->second == token.signature;
}

RoomDirectory::JoinResult RoomDirectory::Join(const RoomToken& token, uint64_t gamePlayerId,
                                              const std::string& name, const IPv4Endpoint& from) {
    std::lock_guard hold(mutex_);
    JoinResult result;
    result.guid = token.guid;
    // Room ids are handed out per GUID in first-join order from 100: the first GUID seen gets 100,
    // the next 101, and a GUID seen before keeps its number. Join does not check admission itself;
    // callers run Admits first.
    auto [room, added] = rooms_.try_emplace(token.guid, nextRoom_);
    if (added) ++nextRoom_;
    // A player counts as the same when room id and game player id match, wherever the join comes
    // from.
    auto same = std::find_if(players_.begin(), players_.end(), [&](const PlayerRecord& p) {
        return p.wend_room_id == room->second && p.game_player_id == gamePlayerId;
    });
    if (same != players_.end()) {
        // A join sent again over the same connection keeps the player; from elsewhere it replaces him.
        if (!(same->room_endpoint == from)) result.replaced = same->room_endpoint;
        same->room_endpoint = from;
        same->name = name;
        result.player = *same;
        return result;
    }
    PlayerRecord player;
    // Server-side player ids start at 1000 and only count up, so a player who leaves and joins
    // again gets a new one.
    player.wend_player_id = nextPlayer_++;
    player.wend_game_id = kGameId;
    player.wend_room_id = room->second;
    player.game_player_id = gamePlayerId;
    player.name = name;
    player.room_endpoint = from;
    players_.push_back(player);
    result.player = player;
    return result;
}

// Takes no lock: each caller already holds mutex_, and the returned pointer is valid only until
// players_ next changes.
PlayerRecord* RoomDirectory::Find(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from) {
    for (PlayerRecord& p : players_) {
        if (p.wend_room_id == room && p.game_player_id == gamePlayerId && p.room_endpoint == from) return &p;
    }
    return nullptr;
}

bool RoomDirectory::Leave(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from) {
    std::lock_guard hold(mutex_);
    PlayerRecord* p = Find(room, gamePlayerId, from);
    if (!p) return false;
    // The pointer is turned back into an index to erase that element; later records shift down.
    players_.erase(players_.begin() + (p - players_.data()));
    return true;
}

bool RoomDirectory::SetPosition(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from, int32_t x,
                                int32_t y, int32_t z, uint16_t yaw) {
    std::lock_guard hold(mutex_);
    PlayerRecord* p = Find(room, gamePlayerId, from);
    if (!p) return false;
    p->has_position = true;
    p->x = x;
    p->y = y;
    p->z = z;
    // The yaw is stored modulo 360, so 370 becomes 10.
    p->yaw = static_cast<uint16_t>(yaw % 360);
    return true;
}

bool RoomDirectory::SetMuted(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from,
                             std::set<uint64_t> muted) {
    std::lock_guard hold(mutex_);
    PlayerRecord* p = Find(room, gamePlayerId, from);
    if (!p) return false;
    p->muted = std::move(muted);
    return true;
}

bool RoomDirectory::SetEmphasis(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from,
                                std::map<uint64_t, float> emphasis) {
    std::lock_guard hold(mutex_);
    PlayerRecord* p = Find(room, gamePlayerId, from);
    if (!p) return false;
    p->emphasis = std::move(emphasis);
    return true;
}

bool RoomDirectory::Knows(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from) const {
    std::lock_guard hold(mutex_);
    return std::any_of(players_.begin(), players_.end(), [&](const PlayerRecord& p) {
        return p.wend_room_id == room && p.game_player_id == gamePlayerId && p.room_endpoint == from;
    });
}

std::optional<PlayerRecord> RoomDirectory::FindByEngineId(uint64_t engineId) const {
    std::lock_guard hold(mutex_);
    for (const PlayerRecord& p : players_) {
        if (p.EngineId() == engineId) return p;
    }
    return std::nullopt;
}

std::vector<PlayerRecord> RoomDirectory::Players() const {
    std::lock_guard hold(mutex_);
    return players_;
}

std::optional<RoomGuid> RoomDirectory::RoomGuidOf(uint32_t room) const {
    std::lock_guard hold(mutex_);
    for (const auto& [guid, id] : rooms_) {
        if (id == room) return guid;
    }
    return std::nullopt;
}

DirectoryCounts RoomDirectory::Counts() const {
    std::lock_guard hold(mutex_);
    return counts_;
}

}  // namespace zelpeers
