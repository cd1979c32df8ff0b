#pragma once
// A party of games: zel-demo processes that join one room of the loopback peers at the same time, each
// talking from its own speech file and recording what it hears, and what each one reports.

#include "tools/e2e/au_file.h"
#include "tools/loopback/loopback_peers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zele2e {

struct PlayerSpec {
    uint64_t id = 0;
    std::string speech;  // mono 16 kHz 32-bit float AU
};

struct PartyOptions {
    std::string demo;  // the zel-demo program
    std::string dir;   // each player gets dir/player-<id>/
    double seconds = 10;
    std::vector<PlayerSpec> players;
};

struct PlayerResult {
    PlayerSpec spec;
    int exit_status = -1;
    std::string out_dir;
    std::string log;  // what the process printed
    std::map<std::string, std::string> report;
    std::map<uint64_t, unsigned> talkers;  // talker id to loudest level seen

    double Number(const std::string& key) const;
    std::string HeardFile() const { return out_dir + "/heard.au"; }
};

// Makes a speech file as the file microphone reads it (mono, 16 kHz, 32-bit float AU) with espeak-ng and sox;
// false when either fails.
bool MakeSpeechAu(const std::string& text, const std::string& au);

// Starts every player at once and waits for all of them (they talk for options.seconds, then leave).
std::vector<PlayerResult> RunParty(zelpeers::LoopbackPeers& peers, const PartyOptions& options);

struct Hearing {
    double correlation = 0;      // envelope correlation of the heard audio with the speaker's speech
    double mouth_to_ear_ms = 0;  // from the speech leaving the speaker's file to reaching the listener's file
};

// How well `listener` heard `speaker`. The speech file loops, so its start is placed at the loop nearest
// before the matching point; the devices' start times are those the games reported.
Hearing Hear(const PlayerResult& listener, const PlayerResult& speaker);

}  // namespace zele2e
