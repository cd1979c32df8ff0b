// Who is talking: levels from the server's talker sections, their decay, and keeping the talker dictionary
// in step with the server.
#include "engine/wend_engine.h"

#include "foundation/clock_time.h"
#include "platform/clock.h"
#include "protocol/talker.h"

#include <algorithm>
#include <utility>

void WendEngine::talker_step(uint8_t dictseq, const std::vector<Packet::Talker>& talkers,
                             const std::vector<Packet::TalkerDictChange>& changes, bool emptyTalkingFlags) {
    ScopedLock main(&mainLock_);
    if (talkers.empty() && changes.empty() && !emptyTalkingFlags) {
        // Sections stopped arriving while the game wants them: ask the server to resend its state.
        if (talkingFlagsWanted_) ArmResync();
        return;
    }
    dictionary_.receive_version(dictseq, !changes.empty());
    std::vector<std::pair<uint64_t, float>> heard;
    for (const auto& change : changes) {
        heard.emplace_back(change.long_id, static_cast<float>(change.level));
        dictionary_.receive_entry(change.talker, change.long_id);
    }
    for (const auto& talker : talkers) {
        if (dictionary_.lookups_suspended()) continue;
        // A short id without a valid entry of its generation marks the dictionary out of step.
        if (auto id = dictionary_.lookup(talker.talker)) heard.emplace_back(*id, static_cast<float>(talker.level));
    }
    for (const auto& [id, level] : heard) {
        auto it = pendingTalkers_.find(id);
        if (it == pendingTalkers_.end()) {
            pendingTalkers_.emplace(id, level);
        } else if (it->second < level) {
            it->second = level;
        }
    }
}

void WendEngine::DecayPass() {
    const uint32_t now = GetTickMs();
    // A difference of the wrapping millisecond clock, taken before it becomes a float, stays exact after
    // hours of uptime.
    const float dt = static_cast<float>(now - lastDecayMs_) / 1000.0f;
    if (dt > 0.0f) {
        lastDecayMs_ = now;
        const float k = config_.max_rotation_speed / config_.rotation_decay_time * dt;
        pendingRotation_.direction_speed = std::max(pendingRotation_.direction_speed - k, 0.0f);
        pendingRotation_.roll_speed = std::max(pendingRotation_.roll_speed - k, 0.0f);
        for (auto it = talkers_.begin(); it != talkers_.end();) {
            it->second -= config_.talker_decay_rate * dt;
            it = it->second <= 0.0f ? talkers_.erase(it) : std::next(it);
        }
        for (const auto& [id, level] : pendingTalkers_) talkers_[id] = level;
        pendingTalkers_.clear();
    }
    if (dictionary_.out_of_step() && !resyncArmed_) ArmResync();
}

void WendEngine::ArmResync() {
    noAudioCountdown_ = kNoAudioRun;
    resyncArmed_ = true;
    resyncDeadline_ = platform::WallSeconds() + config_.resync_hold;
}

void WendEngine::GetTalkingFlags(std::vector<uint64_t>& ids, std::vector<uint8_t>& levels) {
    ids.clear();
    levels.clear();
    ScopedLock stats(&statsLock_);
    talkingFlagsAsked_ = true;
    for (const auto& [id, level] : talkers_) {
        ids.push_back(id);
        levels.push_back(static_cast<uint8_t>(static_cast<int32_t>(level) & 0xFF));
    }
}
