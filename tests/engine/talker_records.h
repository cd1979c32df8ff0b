#pragma once
// The talker section's records as the audio server writes them: a talker by its short id, and a dictionary
// change that names a player.

#include "protocol/talker.h"

#include <cstdint>

inline Packet::Talker TalkerSaid(uint8_t shortId, uint8_t level) {
    Packet::Talker t;
    t.talker = shortId;
    t.level = level;
    return t;
}

inline Packet::TalkerDictChange TalkerNamed(uint8_t shortId, uint64_t player, uint8_t level) {
    Packet::TalkerDictChange c;
    c.talker = shortId;
    c.long_id = player;
    c.level = level;
    return c;
}
