// Talker levels, talking flags and the talker dictionary's resynchronisation.
#include "engine/talker_table.h"

#include "engine/due_time.h"
#include "foundation/resource_lock.h"
#include "platform/clock.h"
#include "protocol/talker.h"

#include <utility>

TalkerTable::TalkerTable(const AudioConfig& config, ResourceLock& statsLock)
    : config_(config), statsLock_(statsLock) {}

bool TalkerTable::Step(uint8_t dictseq, const std::vector<Packet::Talker>& talkers,
                       const std::vector<Packet::TalkerDictChange>& changes, bool emptyTalkingFlags) {
    // A packet with no talkers, no dictionary changes and no empty-talking-flags mark leaves the
    // dictionary and the levels untouched. While flags are wanted, each such packet re-arms the
    // resynchronisation and so pushes its deadline on.
    if (talkers.empty() && changes.empty() && !emptyTalkingFlags) {
        // Sections stopped arriving while the game wants them: ask the server to resend its state.
        if (!flagsWanted_) return false;
        ArmResync();
        return true;
    }
    // The dictionary learns the packet's sequence, and whether entries follow, before any entry or
    // lookup of this packet is handled.
    dictionary_.receive_version(dictseq, !changes.empty());
    std::vector<std::pair<uint64_t, float>> heard;
    for (const auto& change : changes) {
        // Changes carry the long id themselves, so their level counts even while lookups are
        // suspended.
        heard.emplace_back(change.long_id, static_cast<float>(change.level));
        dictionary_.receive_entry(change.talker, change.long_id);
    }
    for (const auto& talker : talkers) {
        // While lookups are suspended, only the changes above feed the levels.
        if (dictionary_.lookups_suspended()) continue;
        // A short id without a valid entry of its generation marks the dictionary out of step.
        if (auto id = dictionary_.lookup(talker.talker)) heard.emplace_back(*id, static_cast<float>(talker.level));
    }
    // The highest level wins within and across packets until the next Decay; a player heard at 40
    // through a change and at 70 through a talker entry keeps 70.
    for (const auto& [id, level] : heard) {
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            pending_.emplace(id, level);
        } else if (it->second < level) {
            it->second = level;
        }
    }
    return false;
}

void TalkerTable::Decay(float dt) {
    ScopedLock stats(&statsLock_);
    for (auto it = levels_.begin(); it != levels_.end();) {
        // Each pass lowers a level by rate times dt: with a rate of 100 per second and dt 0.03, a
        // level of 5 becomes 2, then -1, and is erased.
        it->second -= config_.talker_decay_rate * dt;
        it = it->second <= 0.0f ? levels_.erase(it) : std::next(it);
    }
    // Heard levels replace the decayed ones outright, even when lower: a decayed 50 heard again at
    // 20 reads 20.
    for (const auto& [id, level] : pending_) levels_[id] = level;
    pending_.clear();
}

bool TalkerTable::ArmResyncIfOutOfStep() {
    // An armed resynchronisation keeps its deadline; only an empty section in Step pushes it on.
    if (!dictionary_.out_of_step() || resyncArmed_) return false;
    ArmResync();
    return true;
}

void TalkerTable::ArmResync() {
    resyncArmed_ = true;
    resyncDeadline_ = platform::WallSeconds() + config_.resync_hold;
}

void TalkerTable::ExpireResync(int64_t now) {
    if (!resyncArmed_ || !DueNow(now, resyncDeadline_, 2 * static_cast<int64_t>(config_.resync_hold))) return;
    resyncArmed_ = false;
    resyncDeadline_ = 0;
}

void TalkerTable::Flags(std::vector<uint64_t>& ids, std::vector<uint8_t>& levels) {
    ids.clear();
    levels.clear();
    ScopedLock stats(&statsLock_);
    // Only marks the request; TakeFlagsRequest turns it into flagsWanted_ at the tick.
    flagsAsked_ = true;
    for (const auto& [id, level] : levels_) {
        ids.push_back(id);
        // The float is truncated toward zero, so 200.7 reads 200.
        levels.push_back(static_cast<uint8_t>(static_cast<int32_t>(level) & 0xFF));
    }
}

void TalkerTable::SetLevel(uint64_t playerId, float level) {
    ScopedLock stats(&statsLock_);
    levels_[playerId] = level;
}

bool TalkerTable::TakeFlagsRequest() {
    ScopedLock stats(&statsLock_);
    // flagsWanted_ is never cleared here, so this returns true at most once.
    if (!flagsAsked_ || flagsWanted_) return false;
    flagsWanted_ = true;
    return true;
}
