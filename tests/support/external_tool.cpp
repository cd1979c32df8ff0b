/*
 * Runs external programs for the tests and offers small helpers around them. RunProgram spawns a
 * program found on PATH with its stdin and stdout on pipes, feeds it the given input and collects
 * its stdout and exit code; RunPython and Speak are built on it. HaveProgram searches PATH,
 * TempDir owns a fresh directory it removes on destruction, and ReadFile, ToHex and FromHex handle
 * bytes.
 */
#include "tests/support/external_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zeltest {

// On a pipe or spawn failure, the default ToolResult is returned. stderr is not redirected, so the
// child writes to the caller's stderr.
ToolResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    ToolResult result;
    int inPipe[2];
    int outPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except where they are duplicated onto 0 and
    // 1, since dup2 clears the flag on the copy.
    if (pipe2(inPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that read returns 0 once the child closes stdout.
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        return result;
    }
    // Feed input and drain output together so neither side blocks on a full pipe.
    size_t written = 0;
    int inFd = inPipe[1];
    // With no input, stdin is closed at once, so the child reads end-of-file.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // A child that exits before reading everything would otherwise raise SIGPIPE in this process;
    // with it ignored, write returns an error instead. The setting is process-wide and stays in
    // force.
    signal(SIGPIPE, SIG_IGN);
    char buf[65536];
    for (;;) {
        pollfd fds[2];
        int n = 0;
        fds[n++] = {outPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // fds[1] exists only while inFd is open, so this index matches the poll set.
        if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            // A write error or a complete write closes stdin, so the child sees end-of-file.
            if (w < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = read(outPipe[0], buf, sizeof buf);
            if (r > 0) {
                result.output.append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                break;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    int status = 0;
    // waitpid is retried after a signal interrupts it. A child killed by a signal reports -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult RunPython(const std::string& script, const std::string& input) {
    return RunProgram({"python3", "-c", script}, input);
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    size_t start = 0;
    // Using <= makes sure the entry after the last colon is also tried.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

TempDir::TempDir() {
    // mkdtemp fills in the XXXXXX in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltest.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string ToHex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    auto p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first, in lowercase: byte 0xA5 becomes "a5".
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::string ToHex(const std::string& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Characters that are not hex digits are skipped, and a trailing odd digit is dropped: "a5 0F"
// gives {0xA5, 0x0F}.
std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = -1;
    for (char c : hex) {
        int v = val(c);
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<unsigned char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

std::vector<float> Speak(const std::string& text, const std::string& voice) {
    TempDir dir;
    const std::string wav = dir.file("s.wav"), raw = dir.file("s.f32");
    // Speech is synthesised at 150 words per minute to a WAV file. sox then converts it to 16000
    // Hz mono, 32-bit little-endian raw floats. Either step failing returns an empty vector.
    if (RunProgram({"espeak-ng", "-v", voice, "-s", "150", "-w", wav, text}).exitCode != 0) return {};
    if (RunProgram({"sox", wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-L", "-t", "raw", raw})
            .exitCode != 0)
        return {};
    const std::string bytes = ReadFile(raw);
    // The sample count is the byte count divided by 4, so any trailing partial sample is dropped.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

}  // namespace zeltest
