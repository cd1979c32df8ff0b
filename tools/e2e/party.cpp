/*
 * Runs several zel-demo processes against one loopback room and measures what each player heard.
 * RunParty writes one issued token to a file, starts a talk-only demo for each player with its own
 * output directory, waits for them in order, and parses each report.txt into numbers and talker
 * levels. Hear compares a listener's heard.au with a speaker's speech file through their loudness
 * envelopes. It then turns the matching lag into a mouth-to-ear delay using the wall-clock times
 * the two demos reported.
 */
#include "tools/e2e/party.h"

#include "tools/e2e/envelope_match.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zele2e {

namespace {

constexpr size_t kEnvelopeFrame = 160;  // 10 ms at 16 kHz

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The child sends stdout and stderr to the truncated log file and runs argv[0] by path through
// execv, with no PATH search; if exec fails, the child exits with 127. The parent gets the pid, or
// -1 when fork fails. The char pointers point into argv's strings, which outlive the call.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int RunAndWait(const std::vector<std::string>& argv, const std::string& logPath) {
    const pid_t pid = Spawn(argv, logPath);
    int status = 0;
    // Returns -1 for a failed fork, a failed wait or a process killed by a signal; otherwise it
    // returns the exit code.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// espeak-ng writes an intermediate WAV next to the target. Because of &&, sox runs only if that
// step exited 0; it converts the WAV to 16 kHz mono 32-bit float and normalises it to -3 dB. The
// WAV is removed whether or not either step succeeded.
bool MakeSpeechAu(const std::string& text, const std::string& au) {
    const std::string wav = au + ".wav";
    const bool made = RunAndWait({"/usr/bin/espeak-ng", "-v", "en", "-s", "150", "-w", wav, text}, "/dev/null") == 0 &&
                      RunAndWait({"/usr/bin/sox", wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32",
                                  au, "gain", "-n", "-3"},
                                 "/dev/null") == 0;
    ::unlink(wav.c_str());
    return made;
}

double PlayerResult::Number(const std::string& key) const {
    const auto it = report.find(key);
    if (it == report.end()) throw std::runtime_error("player " + std::to_string(spec.id) + " reported no " + key);
    // Throws when the key is missing and, through std::stod, when the value is not a number.
    return std::stod(it->second);
}

std::vector<PlayerResult> RunParty(zelpeers::LoopbackPeers& peers, const PartyOptions& options) {
    ::mkdir(options.dir.c_str(), 0755);
    // Every player reads the same token, so all of them join the same room.
    const std::string tokenFile = options.dir + "/token";
    {
        std::ofstream token(tokenFile);
        token << peers.Issue() << "\n";
    }
    std::vector<PlayerResult> results;
    std::vector<pid_t> pids;
    for (const PlayerSpec& spec : options.players) {
        PlayerResult r;
        r.spec = spec;
        r.out_dir = options.dir + "/player-" + std::to_string(spec.id);
        ::mkdir(r.out_dir.c_str(), 0755);
        std::ostringstream seconds;
        seconds << options.seconds;
        // All demos start before any wait, so the players talk at the same time.
        pids.push_back(Spawn({options.demo, "--token-file", tokenFile, "--speech", spec.speech, "--out", r.out_dir,
                              "--seconds", seconds.str(), "--player-id", std::to_string(spec.id), "--name",
                              "Player " + std::to_string(spec.id), "--report", r.out_dir + "/report.txt",
                              "--talk-only"},
                             r.out_dir + "/log.txt"));
        results.push_back(std::move(r));
    }
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        // If the wait fails, exit_status keeps its default; a process killed by a signal is
        // recorded as 128 plus the signal number.
        if (pids[i] > 0 && waitpid(pids[i], &status, 0) == pids[i]) {
            results[i].exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        PlayerResult& r = results[i];
        r.log = ReadText(r.out_dir + "/log.txt");
        // A missing report reads as empty text. Lines of the form "talker=id level" fill talkers,
        // where a repeated id overwrites the earlier level; every other key=value line goes into
        // report as text.
        std::istringstream report(ReadText(r.out_dir + "/report.txt"));
        std::string line;
        while (std::getline(report, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "talker") {
                std::istringstream fields(value);
                uint64_t id = 0;
                unsigned level = 0;
                fields >> id >> level;
                r.talkers[id] = level;
            } else {
                r.report[key] = value;
            }
        }
    }
    return results;
}

Hearing Hear(const PlayerResult& listener, const PlayerResult& speaker) {
    const MonoAudio heard = ReadFloatAu(listener.HeardFile());
    const MonoAudio speech = ReadFloatAu(speaker.spec.speech);
    // The lag in frames is converted to milliseconds with the speech rate, so the two files must
    // share one rate.
    if (heard.rate != speech.rate || speech.rate == 0) throw std::runtime_error("heard and spoken rates differ");
    const EnvelopeMatch match = BestEnvelopeMatch(Envelope(heard.samples, kEnvelopeFrame),
                                                  Envelope(speech.samples, kEnvelopeFrame));
    Hearing h;
    h.correlation = match.correlation;
    // At 16 kHz one envelope frame is 1000 * 160 / 16000 = 10 ms.
    const double frameMs = 1000.0 * kEnvelopeFrame / speech.rate;
    const double loopMs = 1000.0 * static_cast<double>(speech.samples.size()) / speech.rate;
    // The heard file starts when the listener's output device opened; the speech file when the speaker's
    // input device did, and it repeats.
    const double reached = listener.Number("output_ms") + static_cast<double>(match.lag) * frameMs;
    const double sinceStart = reached - speaker.Number("input_ms");
    // The speech loops, so the match may be any repetition; the delay is wrapped into one loop
    // length. For example, a loop of 3000 ms and 7250 ms since the start give 7250 - 2 * 3000 =
    // 1250 ms.
    h.mouth_to_ear_ms = sinceStart - std::floor(sinceStart / loopMs) * loopMs;
    return h;
}

}  // namespace zele2e
