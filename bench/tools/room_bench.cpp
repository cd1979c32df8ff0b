// Whole games on loopback: zel-demo processes on libzel.so in one room of the loopback peers.
// - CPU per room: eight games talk at once in one room; each reports the CPU time its process used while
//   talking, as a share of one core (goal: under 2%).
// - Mouth-to-ear: two games; the delay from the speech leaving one game's microphone file to reaching the
//   other's output file (goal: under 200 ms).

#include "tools/e2e/party.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>

namespace {

// A fresh folder for one benchmark's files, removed with everything in it when the benchmark ends.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zel-room-bench-XXXXXX";
        if (const char* made = mkdtemp(pattern)) path_ = made;
    }
    ~TempDir() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const char* const kSentences[] = {
    "One, two, three, four. The first talker reads numbers to the room.",
    "The second talker describes the weather: grey clouds and a little rain.",
    "Third talker here, counting backwards from ten to one.",
    "The fourth talker asks whether everybody can hear the others clearly.",
    "Fifth talker: left, right, forward, back, and around again.",
    "The sixth talker spells a word, letter by letter, slowly.",
    "Seventh talker reporting from the far side of the map.",
    "The eighth talker closes the round with a short goodbye.",
};

zele2e::PartyOptions Party(const std::string& dir, size_t players, double seconds) {
    zele2e::PartyOptions options;
    if (dir.empty()) return options;
    options.demo = ZEL_DEMO_PATH;
    options.dir = dir + "/party";
    options.seconds = seconds;
    for (size_t i = 0; i < players; ++i) {
        const std::string au = dir + "/speech" + std::to_string(i) + ".au";
        if (!zele2e::MakeSpeechAu(kSentences[i % 8], au)) return {};
        options.players.push_back({i + 1, au});
    }
    return options;
}

void RoomOfEightTalkers(benchmark::State& state) {
    const TempDir dir;
    const zele2e::PartyOptions options = Party(dir.path(), 8, 15);
    if (options.players.empty()) {
        state.SkipWithError("no temporary folder, or espeak-ng or sox failed");
        return;
    }
    double mean = 0, worst = 0;
    int failed = 0;
    for (auto _ : state) try {
        zelpeers::LoopbackPeers peers;
        const auto results = zele2e::RunParty(peers, options);
        mean = worst = 0;
        for (const auto& r : results) {
            failed += r.exit_status != 0;
            const double share = 100.0 * r.Number("talk_cpu_s") / r.Number("talk_wall_s");
            mean += share / static_cast<double>(results.size());
            worst = std::max(worst, share);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["cpu_percent_per_room"] = mean;
    state.counters["cpu_percent_worst_room"] = worst;
    state.counters["failed_games"] = failed;
}
BENCHMARK(RoomOfEightTalkers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void MouthToEar(benchmark::State& state) {
    const TempDir dir;
    const zele2e::PartyOptions options = Party(dir.path(), 2, 12);
    if (options.players.empty()) {
        state.SkipWithError("no temporary folder, or espeak-ng or sox failed");
        return;
    }
    double delay = 0, correlation = 1;
    for (auto _ : state) try {
        zelpeers::LoopbackPeers peers;
        const auto results = zele2e::RunParty(peers, options);
        delay = 0;
        for (int listener = 0; listener < 2; ++listener) {
            const auto h = zele2e::Hear(results[static_cast<size_t>(listener)], results[static_cast<size_t>(1 - listener)]);
            delay += h.mouth_to_ear_ms / 2;
            correlation = std::min(correlation, h.correlation);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["mouth_to_ear_ms"] = delay;
    state.counters["envelope_correlation"] = correlation;
}
BENCHMARK(MouthToEar)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
