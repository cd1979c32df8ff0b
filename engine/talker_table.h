#pragma once
// Who is talking and how loud: levels from the audio server's talker sections, resolved through the talker
// dictionary, falling with time; the talking flags the game reads; and keeping the dictionary in step with
// the server, by arming a resynchronisation when it falls out of step or the sections stop arriving while
// the game wants them.
//
// The dictionary, the levels heard since the last decay pass and the resynchronisation are guarded by the
// engine's main lock; the levels the game reads and its request for them by the stats lock it is handed (see
// wend_engine.h), so that the game never waits for the main lock.

#include "engine/audio_config.h"
#include "protocol/synced_dictionary.h"

#include <cstdint>
#include <map>
#include <vector>

class ResourceLock;
namespace Packet {
class Talker;
class TalkerDictChange;
}  // namespace Packet

class TalkerTable {
public:
    TalkerTable(const AudioConfig& config, ResourceLock& statsLock);

    // One received packet's talker section; every player named keeps the highest level heard until the
    // next decay pass. True when it armed a resynchronisation (a missing section while flags are wanted).
    bool Step(uint8_t dictseq, const std::vector<Packet::Talker>& talkers,
              const std::vector<Packet::TalkerDictChange>& changes, bool emptyTalkingFlags);
    // dt seconds after the last pass: levels fall, the silent go, and what was heard since replaces them.
    void Decay(float dt);
    // Arms a resynchronisation when the dictionary is out of step and none is armed; true when it did.
    bool ArmResyncIfOutOfStep();
    // Ends an armed resynchronisation at its deadline, or when the clock went back past twice the hold.
    void ExpireResync(int64_t now);
    bool ResyncArmed() const { return resyncArmed_; }
    int64_t ResyncDeadline() const { return resyncDeadline_; }

    // The talkers in ascending player-id order with their levels cut to a byte; the first call asks for
    // talking flags from then on.
    void Flags(std::vector<uint64_t>& ids, std::vector<uint8_t>& levels);
    // Reports a player at a level until it decays.
    void SetLevel(uint64_t playerId, float level);
    // Turns the game's request into flags wanted; true the one time it does.
    bool TakeFlagsRequest();
    // Sent packets carry the dictionary's state once the game asked for talking flags.
    bool FlagsWanted() const { return flagsWanted_; }

    WendPrivate::synced_dictionary& Dictionary() { return dictionary_; }

private:
    void ArmResync();

    const AudioConfig& config_;
    ResourceLock& statsLock_;
    WendPrivate::synced_dictionary dictionary_;
    std::map<uint64_t, float> pending_;  // highest level heard since the last decay pass
    bool resyncArmed_ = false;
    int64_t resyncDeadline_ = 0;  // wall-clock s
    bool flagsWanted_ = false;    // written under both locks, read under either

    std::map<uint64_t, float> levels_;  // stats lock
    bool flagsAsked_ = false;           // stats lock
};
