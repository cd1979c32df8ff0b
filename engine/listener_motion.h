#pragma once
// Which way the listener faces and how fast it turns: the game's rotations go to a pending copy, which
// measures the turning and rolling speeds; the tick publishes it as the active copy that the receive path
// reads, and the speeds fall back to zero after the turning stops.
//
// Guarded by the stats lock it is handed (see wend_engine.h), so that the game never waits for the main
// lock; the active copy is written under the stats lock by the tick, which also holds the main lock, and
// read by the receive path under the main lock.

#include "engine/audio_config.h"
#include "engine/engine_records.h"
#include "engine/engine_result.h"

#include <cstdint>

class ResourceLock;

class ListenerMotion {
public:
    ListenerMotion(const AudioConfig& config, ResourceLock& statsLock);

    // Yaw 0 to 359 with pitch -90 to 90 and roll -180 to 180, or yaw -1 (no facing: pitch and roll are
    // not looked at and read 0, and the speeds stop). Speeds only rise here, up to 1.5 times the maximum.
    EngineResult Set(int16_t yaw, int16_t pitch, int16_t roll);
    void Get(int16_t& yaw, int16_t& pitch, int16_t& roll);
    ListenerRotation Pending();
    const ListenerRotation& Active() const { return active_; }

    // The tick: the receive path sees the pending copy from now on.
    void Publish();
    // dt seconds of decay: a speed of the maximum reaches zero in the decay time.
    void Decay(float dt);

private:
    const AudioConfig& config_;
    ResourceLock& statsLock_;
    ListenerRotation pending_;
    ListenerRotation active_;
};
