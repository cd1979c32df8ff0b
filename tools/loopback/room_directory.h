#pragma once
// What the loopback room server knows and the loopback audio server reads: the rooms it admits (one per room
// token it issued), the players in them with their server-side ids, positions, mute lists and emphasis.
// Shared between the peers' threads; every operation takes the directory's lock.

#include "foundation/ipv4_endpoint.h"
#include "protocol/room_guid.h"
#include "protocol/room_token.h"
#include "tools/loopback/room_tokens.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelpeers {

struct PlayerRecord {
    uint64_t wend_player_id = 0;
    uint16_t wend_game_id = 0;
    uint32_t wend_room_id = 0;
    uint8_t channel = 0;  // the talk target the join reply assigns
    uint64_t game_player_id = 0;
    std::string name;
    IPv4Endpoint room_endpoint;  // where the player's room connection comes from
    bool has_position = false;
    int32_t x = 0, y = 0, z = 0;
    uint16_t yaw = 0;
    std::set<uint64_t> muted;            // game player ids this player does not want to hear
    std::map<uint64_t, float> emphasis;  // game player id to gain

    // The id the player's client engine announces to the audio server: the player id with the game id in its
    // top 16 bits (the player id alone for game id 0).
    uint64_t EngineId() const;
};

struct DirectoryCounts {
    uint32_t room_requests = 0;
    uint32_t joins = 0;
    uint32_t refusals = 0;
    uint32_t leaves = 0;
    uint32_t positions = 0;
    uint32_t pings = 0;
    uint32_t mute_lists = 0;
    uint32_t emphasis_lists = 0;
    uint32_t complaints = 0;
};

class RoomDirectory {
public:
    static constexpr uint16_t kGameId = 7;

    // Issues a token for a room this directory will admit; the room manager's port is filled in by the caller.
    std::string IssueToken(const TokenFields& fields);
    // Whether a forwarded token is one this directory issued: checksum, GUID and admission secret.
    bool Admits(const RoomToken& token) const;

    struct JoinResult {
        PlayerRecord player;
        std::optional<IPv4Endpoint> replaced;  // an earlier connection of the same player to the same room
        RoomGuid guid;
    };
    // Enters a player into the token's room (the token must be admitted).
    JoinResult Join(const RoomToken& token, uint64_t gamePlayerId, const std::string& name, const IPv4Endpoint& from);
    // The updates the room server takes from a player; false when no such player is in that room or the message
    // comes from another address than the player's room connection.
    bool Leave(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from);
    bool SetPosition(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from, int32_t x, int32_t y,
                     int32_t z, uint16_t yaw);
    bool SetMuted(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from, std::set<uint64_t> muted);
    bool SetEmphasis(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from,
                     std::map<uint64_t, float> emphasis);
    bool Knows(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from) const;

    std::optional<PlayerRecord> FindByEngineId(uint64_t engineId) const;
    std::vector<PlayerRecord> Players() const;
    std::optional<RoomGuid> RoomGuidOf(uint32_t room) const;

    DirectoryCounts Counts() const;
    // The counts are kept by the room peers as they take each message.
    template <typename F>
    void Count(F f) {
        std::lock_guard hold(mutex_);
        f(counts_);
    }

private:
    PlayerRecord* Find(uint32_t room, uint64_t gamePlayerId, const IPv4Endpoint& from);

    mutable std::mutex mutex_;
    std::map<RoomGuid, std::string> issued_;  // GUID to admission secret
    std::map<RoomGuid, uint32_t> rooms_;
    uint32_t nextRoom_ = 100;
    uint64_t nextPlayer_ = 1000;
    std::vector<PlayerRecord> players_;
    DirectoryCounts counts_;
};

}  // namespace zelpeers
