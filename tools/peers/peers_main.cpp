// zel-peers: runs a loopback room manager, room server and audio server until interrupted, and writes a room
// token for them.
//
//   zel-peers [--token-file PATH] [--rm-port N] [--rs-port N] [--as-port N] [--codec ID] [--quiet]
//
// The token is written to PATH (created with mode 0600, then renamed into place, so a reader never sees half
// of it) once the peers listen; without --token-file it is printed on standard output.

#include "tools/loopback/loopback_peers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Set by the signal handler and polled by main every 50 ms; sig_atomic_t is the type a handler may
// write to.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Exit status 2 marks a usage error, apart from the 1 for runtime failures.
int Usage() {
    std::fprintf(stderr,
                 "usage: zel-peers [--token-file PATH] [--rm-port N] [--rs-port N] [--as-port N] [--codec ID] "
                 "[--quiet]\n");
    return 2;
}

bool ParsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Rejects empty text, trailing characters and values above 65535: "8080" passes, "8080x" and
    // "70000" fail, and "-1" fails because strtoul turns it into the largest unsigned long.
    if (end == text || *end != '\0' || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool WriteSecretFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    // The token goes to a sibling ".part" file first, so the rename that follows puts the whole
    // line in place at once.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = text + "\n";
    // One write call; a short write counts as failure and the rename is skipped.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    zelpeers::LoopbackPeers::Ports ports;
    std::string tokenFile;
    uint16_t codec = 0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last falls through to Usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--token-file" && hasValue) {
            tokenFile = argv[++i];
        } else if (arg == "--rm-port" && hasValue) {
            if (!ParsePort(argv[++i], ports.room_manager)) return Usage();
        } else if (arg == "--rs-port" && hasValue) {
            if (!ParsePort(argv[++i], ports.room_server)) return Usage();
        } else if (arg == "--as-port" && hasValue) {
            if (!ParsePort(argv[++i], ports.audio_server)) return Usage();
        } else if (arg == "--codec" && hasValue) {
            // The codec id is read with the port parser, then only 0, 20 and 21 are accepted.
            if (!ParsePort(argv[++i], codec) || (codec != 0 && codec != 20 && codec != 21)) return Usage();
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Usage();
        }
    }

    // Declared before the try block so the log's mutex and start time outlive the peers, whose
    // threads call the log until they are destroyed.
    std::mutex printing;
    const auto started = std::chrono::steady_clock::now();
    zelpeers::PeerLog log;
    if (!quiet) {
        log = [&](const std::string& line) {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::lock_guard hold(printing);
            std::printf("[peers %7.3f s] %s\n", t, line.c_str());
            std::fflush(stdout);
        };
    }

    // Handlers are installed before the peers start, so an interrupt during start-up still ends
    // the wait loop.
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        zelpeers::LoopbackPeers peers(ports, log);
        zelpeers::TokenFields fields;
        fields.codec = static_cast<uint8_t>(codec);
        // The token is issued only once the peers are constructed, so it is printed or written
        // after they listen.
        const std::string token = peers.Issue(fields);
        if (log) {
            log("listening on 127.0.0.1: room manager " + std::to_string(peers.RoomManager().Port()) +
                ", room server " + std::to_string(peers.RoomServer().Port()) + ", audio server " +
                std::to_string(peers.AudioServer().Port()));
        }
        if (tokenFile.empty()) {
            // Takes the printing lock so the token line never interleaves with log lines from the
            // peer threads.
            std::lock_guard hold(printing);
            std::printf("%s\n", token.c_str());
            std::fflush(stdout);
        } else if (!WriteSecretFile(tokenFile, token)) {
            std::fprintf(stderr, "zel-peers: cannot write %s: %s\n", tokenFile.c_str(), std::strerror(errno));
            return 1;
        }
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Counts are read while the peers still exist; they stop when peers goes out of scope at
        // the end of the try block.
        const auto counts = peers.Directory().Counts();
        const auto audio = peers.AudioServer().GetCounts();
        if (log) {
            log("stopping: " + std::to_string(counts.joins) + " join(s), " + std::to_string(counts.leaves) +
                " leave(s), " + std::to_string(counts.positions) + " position(s), " +
                std::to_string(audio.audio_in) + " voice frame(s) in, " + std::to_string(audio.streams_out) +
                " stream(s) out");
        }
    } catch (const std::exception& e) {
        // Any standard exception from building the peers, issuing the token or reading the counts
        // ends with status 1.
        std::fprintf(stderr, "zel-peers: %s\n", e.what());
        return 1;
    }
    return 0;
}
