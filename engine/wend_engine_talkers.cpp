// Who is talking, and the tick's decay pass over talker levels and rotation speeds.
#include "engine/wend_engine.h"

#include "foundation/clock_time.h"

void WendEngine::talker_step(uint8_t dictseq, const std::vector<Packet::Talker>& talkers,
                             const std::vector<Packet::TalkerDictChange>& changes, bool emptyTalkingFlags) {
    ScopedLock main(&mainLock_);
    if (talkers_.Step(dictseq, talkers, changes, emptyTalkingFlags)) sender_.RestartNoAudioRun();
}

void WendEngine::DecayPass() {
    const uint32_t now = GetTickMs();
    // A difference of the wrapping millisecond clock, taken before it becomes a float, stays exact after
    // hours of uptime.
    const float dt = static_cast<float>(now - lastDecayMs_) / 1000.0f;
    if (dt > 0.0f) {
        lastDecayMs_ = now;
        rotation_.Decay(dt);
        talkers_.Decay(dt);
    }
    if (talkers_.ArmResyncIfOutOfStep()) sender_.RestartNoAudioRun();
}

void WendEngine::GetTalkingFlags(std::vector<uint64_t>& ids, std::vector<uint8_t>& levels) {
    talkers_.Flags(ids, levels);
}
