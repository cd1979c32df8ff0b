// Idle cost of the companion links: thread wake-ups per second with four links (two client engines), both
// while they wait for a companion and while connected to one that stays silent.

#include "engine/link_internal.h"
#include "foundation/logger.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Context switches (voluntary and not) of every thread of the process but the calling one.
uint64_t OtherThreadSwitches() {
    uint64_t total = 0;
    const std::string self = std::to_string(gettid());
    DIR* dir = opendir("/proc/self/task");
    // An unreadable task folder yields 0 for both reads, so the rate comes out 0.
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        // Skips . and .., and the calling thread, which sleeps through the window and would add
        // its own switches.
        if (entry->d_name[0] == '.' || self == entry->d_name) continue;
        FILE* f = std::fopen(("/proc/self/task/" + std::string(entry->d_name) + "/status").c_str(), "r");
        if (f == nullptr) continue;
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned long long n = 0;
            // A status file gives both counts, and their sum is every switch of that thread since
            // it started, so only the difference between two reads means anything.
            if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1) {
                total += n;
            }
        }
        std::fclose(f);
    }
    closedir(dir);
    return total;
}

const char* const kLinks[] = {"DovuzOder", "Debug", "DovuzOder2", "Debug2"};

void IdleLinks(benchmark::State& state) {
    const bool connected = state.range(0) != 0;
    // mkdtemp replaces the six X's in place, giving each run a fresh folder.
    char folder[] = "/tmp/linkidleXXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Set before the links are built; the companion's sockets are bound in the same folder.
    setenv("XDG_RUNTIME_DIR", folder, 1);
    // A silent companion: its listening sockets take the connections and never read.
    std::vector<int> servers;
    // With connected at 0, no sockets are bound in the folder: the waiting case.
    if (connected) {
        for (const char* name : kLinks) {
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s/WendLocalConnection%s", folder, name);
            bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            listen(s, 4);
            servers.push_back(s);
        }
    }
    Logger logger{WARNING, nullptr, false, nullptr, nullptr, true};
    std::vector<std::unique_ptr<LinkInternal>> links;
    for (const char* name : kLinks) {
        links.push_back(std::make_unique<LinkInternal>(&logger, name, nullptr, nullptr, nullptr, nullptr));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle: connected, version sent
    double perSecond = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const uint64_t before = OtherThreadSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const uint64_t after = OtherThreadSwitches();
        // Divides by the measured time, which covers the two reads of /proc as well as the 2 s
        // sleep.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        perSecond = static_cast<double>(after - before) / seconds;
    }
    state.counters["wakeups_per_s"] = perSecond;
    // The links go first, before their companion's sockets close and the files are removed.
    links.clear();
    for (int s : servers) close(s);
    // rmdir needs an empty folder, so the socket files are unlinked first.
    for (const char* name : kLinks) unlink((std::string(folder) + "/WendLocalConnection" + name).c_str());
    rmdir(folder);
}

// Arg 0 measures links waiting for a companion and Arg 1 links connected to the silent one; the
// single iteration of each lasts at least 2.3 s with the settling sleep.
BENCHMARK(IdleLinks)->Arg(0)->Arg(1)->ArgNames({"connected"})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
