// The link hub over the local socket, against a Python companion: framing (escapes, splits, joins),
// reconnection, refusal of a peer of another user.

#include "engine/named_pipe_hub.h"
#include "foundation/logger.h"
#include "platform/clock.h"
#include "tests/engine/companion.h"
#include "tests/foundation/log_capture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <csignal>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Python can take seconds to start on a loaded machine.
constexpr std::chrono::seconds kPatience{60};

bool WaitFor(const std::function<bool()>& done) { return zeltest::WaitFor(done, kPatience); }

std::string Pattern(size_t n) {
    std::string block;
    for (int i = 0; i < 251; ++i) block += static_cast<char>((i * 131 + 7) % 251);
    std::string out;
    while (out.size() < n) out += block;
    out.resize(n);
    return out;
}

// The socket's path as the companion's first line, a line break in it written as Python's \n.
std::string Prefix(const std::string& socket) {
    std::string literal;
    for (char c : socket) literal += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "PATH = \"" + literal + "\"\n";
}

// The next message the hub hands out; empty optional-like flag when none came in time.
bool NextMessage(NamedPipeHub& hub, std::string& out) {
    std::vector<unsigned char> buffer(NamedPipeHub::kReadSize);
    return WaitFor([&] {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        if (!hub.Receive(buffer.data(), size)) return false;
        out.assign(reinterpret_cast<const char*>(buffer.data()), size);
        return true;
    });
}

struct LoggerFixture {
    zeltest::LogCapture capture;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &capture, true};
};

// A socket folder whose name carries a line break and a forged log line after it, made inside the test's
// runtime folder and set as XDG_RUNTIME_DIR in its place (the runtime folder restores the old value).
// Kept short: a socket path holds at most 107 bytes.
constexpr const char* kForgedFolder = "f\n1800000000.000 CRITICAL [F]: x";
constexpr const char* kEscapedFolder = "f\\n1800000000.000 CRITICAL [F]: x";

std::string EnterForgedFolder(const zeltest::RuntimeFolder& folder) {
    const std::string path = folder.path() + "/" + kForgedFolder;
    if (mkdir(path.c_str(), 0777) != 0 || chmod(path.c_str(), 0777) != 0) return {};
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    return path;
}

// Whether a line that the logger handed out, or keeps for a state dump, starts with the forged line's stamp.
bool ForgesALine(LoggerFixture& log) {
    std::vector<std::string> texts;
    for (const auto& [level, text] : log.capture.Lines()) texts.push_back(text);
    for (const auto& kept : log.logger.RecentLines(WARNING)) texts.push_back(kept.text);
    for (const std::string& text : texts) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("1800000000.000", 0) == 0) return true;
        }
    }
    return false;
}

TEST(NamedPipeHub, NamesTheSocketAfterTheLink) {
    zeltest::RuntimeFolder folder;
    EXPECT_EQ(NamedPipeHub::FullName("Debug"), folder.Socket("Debug"));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(NamedPipeHub::FullName("DovuzOder"), "/tmp/WendLocalConnectionDovuzOder");
}

TEST(NamedPipeHub, NothingToSendOrReceiveWithoutACompanion) {
    zeltest::RuntimeFolder folder;
    NamedPipeHub hub;
    EXPECT_TRUE(hub.AddClientPipe("Nobody"));
    EXPECT_FALSE(hub.IsConnected());
    const unsigned char data[] = {1, 2, 3};
    EXPECT_FALSE(hub.Send(data, sizeof data));
    uint32_t size = 99;
    unsigned char buffer[4];
    EXPECT_FALSE(hub.Receive(buffer, size));
    EXPECT_EQ(size, 0u);
}

// What the hub writes: one socket message per chunk, escaped or split at the documented sizes.
TEST(NamedPipeHub, FramesOutgoingMessages) {
    zeltest::RuntimeFolder folder;
    zeltest::Companion companion(Prefix(folder.Socket("Out")) + R"PY(
server = serve(PATH)
c = accept(server)
off = 0
for _ in range(11):
    m = recv_msg(c)
    marker = m[:4].hex() if len(m) >= 4 and m[:3] == b"\0\0\0" else "-"
    if marker in ("00000007", "00000008", "00000009"):
        if marker == "00000007":
            off = 0
        body = m[4:]
        print(len(m), marker, "P" if body == pattern(off + len(body))[off:] else "X")
        off += len(body)
    elif len(m) <= 16:
        print(len(m), marker, m.hex())
    else:
        print(len(m), marker, "P" if m == pattern(len(m)) else "X")
)PY");
    NamedPipeHub hub;
    hub.AddClientPipe("Out");
    ASSERT_TRUE(WaitFor([&] { return hub.IsConnected(); }));
    for (const std::string& s : {std::string("\0\0\0\1", 4), std::string("\0\0\0", 3), std::string("\0\0\0\7abc", 7),
                                 std::string("\0\0\1", 3), Pattern(1000000), Pattern(1000001), Pattern(2500000),
                                 std::string("end")}) {
        ASSERT_TRUE(hub.Send(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint32_t>(s.size())));
    }
    const auto result = companion.Finish();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output,
              "8 0000000f 0000000f00000001\n"
              "3 - 000000\n"
              "11 0000000f 0000000f00000007616263\n"
              "3 - 000001\n"
              "1000000 - P\n"
              "1000004 00000007 P\n"
              "5 00000009 P\n"
              "1000004 00000007 P\n"
              "1000004 00000008 P\n"
              "500004 00000009 P\n"
              "3 - 656e64\n");
}

// What the hub hands out of what the companion writes, and how it comes back after the companion closes.
TEST(NamedPipeHub, UnframesIncomingMessagesAndReconnects) {
    zeltest::RuntimeFolder folder;
    LoggerFixture log;
    zeltest::Companion companion(Prefix(folder.Socket("In")) + R"PY(
server = serve(PATH)
c = accept(server)
send_msg(c, b"\0\0\0\x0f\0\0\0\x01")                 # escaped
send_msg(c, b"\0\0\0")                               # too short for a marker
send_msg(c, b"\0\0\0\x08mid")                        # a middle piece with nothing started
send_msg(c, b"")                                     # empty: skipped
send_msg(c, b"\0\0\0\x07" + pattern(1000000))        # 1,000,001 bytes in two pieces
send_msg(c, b"\0\0\0\x09" + pattern(1000001)[1000000:])
big = pattern(2500000)                               # longer than the reader's buffer
send_msg(c, b"\0\0\0\x07" + big[:1000000])
send_msg(c, b"\0\0\0\x08" + big[1000000:2000000])
send_msg(c, b"\0\0\0\x09" + big[2000000:])
send_msg(c, b"\0\0\0\x07" + b"a" * 600000)           # joined within the buffer
send_msg(c, b"\0\0\0\x09" + b"b" * 424000)
send_msg(c, b"after")
c.close()
c = accept(server)                                   # the hub opens the socket again
send_msg(c, b"again")
c.sendall(struct.pack(">I", 1024001))                # a socket message too long for the read buffer
c = accept(server)                                   # ... ends that connection; a third one follows
send_msg(c, b"third")
print("ok")
c.recv(1)
)PY");
    auto hub = std::make_unique<NamedPipeHub>(&log.logger);
    hub->AddClientPipe("In");
    std::vector<std::string> got;
    std::string m;
    for (int i = 0; i < 7; ++i) {
        if (i == 3) {
            // A buffer too small for the joined message: its size is reported and it stays first.
            unsigned char small[16];
            uint32_t size = 0;
            ASSERT_TRUE(WaitFor([&] {
                size = sizeof small;
                return !hub->Receive(small, size) && size != 0;
            }));
            EXPECT_EQ(size, 1000001u);
        }
        ASSERT_TRUE(NextMessage(*hub, m)) << i;
        got.push_back(m);
    }
    EXPECT_EQ(got[0], std::string("\0\0\0\1", 4));
    EXPECT_EQ(got[1], std::string("\0\0\0", 3));
    EXPECT_EQ(got[2], std::string("\0\0\0\x08mid", 7));
    EXPECT_EQ(got[3], Pattern(1000001));
    EXPECT_EQ(got[4], std::string(600000, 'a') + std::string(424000, 'b'));
    EXPECT_EQ(got[5], "after");
    EXPECT_EQ(got[6], "again");
    EXPECT_EQ(log.capture.Count("longer than 1024000 bytes discarded"), 1u);
    ASSERT_TRUE(NextMessage(*hub, m));
    EXPECT_EQ(m, "third");
    EXPECT_TRUE(hub->IsConnected());
    hub.reset();  // closing the hub lets the companion finish
    const auto result = companion.Finish();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");
}

// The socket's path comes from the environment: a line break in a folder name stays inside the warning that
// names it.
TEST(NamedPipeHub, EscapesTheSocketPathInItsWarnings) {
    zeltest::RuntimeFolder folder;
    const std::string forged = EnterForgedFolder(folder);
    ASSERT_FALSE(forged.empty());
    const std::string path = forged + "/WendLocalConnectionIn";
    ASSERT_EQ(NamedPipeHub::FullName("In"), path);
    LoggerFixture log;
    log.logger.SetLogSize(100);  // kept for a state dump, as an engine's logger keeps them
    zeltest::Companion companion(Prefix(path) + R"PY(
server = serve(PATH)
c = accept(server)
send_msg(c, b"\0\0\0\x07" + pattern(1000000))        # too long once joined: discarded with a warning
send_msg(c, b"\0\0\0\x09" + pattern(100000))
send_msg(c, b"after")
print("ok")
c.recv(1)
)PY");
    auto hub = std::make_unique<NamedPipeHub>(&log.logger);
    hub->AddClientPipe("In");
    std::string m;
    ASSERT_TRUE(NextMessage(*hub, m));
    EXPECT_EQ(m, "after");
    EXPECT_EQ(log.capture.Count("Split message on " + folder.path() + "/" + kEscapedFolder +
                                "/WendLocalConnectionIn longer than 1024000 bytes discarded"),
              1u);
    EXPECT_FALSE(ForgesALine(log));
    hub.reset();
    const auto result = companion.Finish();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// A socket served by a process of another user is closed unused, with one warning however often it is
// retried; once the right user serves the name, the hub connects.
TEST(NamedPipeHub, RefusesAPeerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve the socket from another user id";
    zeltest::RuntimeFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    // In a folder whose name carries a line break: the warning shows it escaped.
    const std::string forged = EnterForgedFolder(folder);
    ASSERT_FALSE(forged.empty());
    const std::string path = forged + "/WendLocalConnectionOther";
    constexpr uid_t kOther = 65534;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user serves the socket and writes to whoever connects.
        if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(2);
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 8) != 0) _exit(3);
        (void)!write(ready[1], "r", 1);
        for (;;) {
            const int c = accept(server, nullptr, nullptr);
            if (c < 0) continue;
            const unsigned char message[] = {0, 0, 0, 2, 'h', 'i'};
            (void)!write(c, message, sizeof message);
            close(c);
        }
    }
    // The server is ended on every path out of the test.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);

    LoggerFixture log;
    log.logger.SetLogSize(100);
    {
        auto hub = std::make_unique<NamedPipeHub>(&log.logger);
        hub->AddClientPipe("Other");
        EXPECT_TRUE(WaitFor([&] { return log.capture.Count("runs as user 65534, not 0") > 0; }));
        // Several more passes retry the name: still refused, still one line.
        platform::SleepMs(100);
        EXPECT_FALSE(hub->IsConnected());
        uint32_t size = 16;
        unsigned char buffer[16];
        EXPECT_FALSE(hub->Receive(buffer, size));
        EXPECT_EQ(log.capture.Count("refused"), 1u);
        EXPECT_EQ(log.capture.Count("Pipe " + folder.path() + "/" + kEscapedFolder +
                                    "/WendLocalConnectionOther refused: "),
                  1u);
        EXPECT_FALSE(ForgesALine(log));
        for (const auto& line : log.capture.Lines()) {
            if (line.second.find("refused") != std::string::npos) {
                EXPECT_EQ(line.first, WARNING);
            }
        }

        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        reaper.pid = 0;
        // The same name served by this user now connects.
        zeltest::Companion companion(Prefix(path) + R"PY(
server = serve(PATH)
c = accept(server)
send_msg(c, b"mine")
c.recv(1)
)PY");
        std::string m;
        EXPECT_TRUE(NextMessage(*hub, m));
        EXPECT_EQ(m, "mine");
        hub.reset();
        EXPECT_EQ(companion.Finish().exitCode, 0);
    }
}

// Game threads send while the hub's thread is writing what was queued before: every message arrives whole,
// each thread's in the order it sent them.
TEST(NamedPipeHub, SendsFromSeveralThreadsArriveWholeAndInOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    zeltest::RuntimeFolder folder;
    zeltest::Companion companion(Prefix(folder.Socket("Busy")) + R"PY(
server = serve(PATH)
c = accept(server)
last = {}
bad = 0
for _ in range(160):
    m = recv_msg(c)
    head, _, body = m.partition(b" ")
    t, i = (int(x) for x in head.split(b"/"))
    if i != last.get(t, -1) + 1 or body != pattern(len(body)) or len(body) != 30000 + i:
        bad += 1
    last[t] = i
print(sorted(last.items()), bad)
)PY");
    NamedPipeHub hub;
    hub.AddClientPipe("Busy");
    ASSERT_TRUE(WaitFor([&] { return hub.IsConnected(); }));
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&hub, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string message = std::to_string(t) + "/" + std::to_string(i) + " " + Pattern(30000 + i);
                hub.Send(reinterpret_cast<const unsigned char*>(message.data()), static_cast<uint32_t>(message.size()));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    const auto result = companion.Finish();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "[(0, 39), (1, 39), (2, 39), (3, 39)] 0\n");
}

}  // namespace
