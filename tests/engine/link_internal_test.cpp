// A link channel against a Python companion: version on connect, queries answered through the callback,
// parameter changes passed on and never answered, bad messages dropped, a fresh version after reconnection.

#include "engine/link_internal.h"
#include "foundation/logger.h"
#include "tests/engine/companion.h"
#include "tests/foundation/log_capture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Callbacks for LinkInternal that record every key they are called with; the mutex guards the
// vectors because the channel calls them from its own thread while the test reads them later.
struct Owner {
    std::mutex mutex;
    std::vector<std::string> queries;
    std::vector<std::string> changes;

    // Answers the five keys the companion asks for with one value of each kind; any other key, the
    // empty one included, gets a default Value, which the companion sees as kind 0.
    static Link::Value Query(const std::string& key, void* user) {
        auto* self = static_cast<Owner*>(user);
        std::lock_guard lock(self->mutex);
        self->queries.push_back(key);
        if (key == "name") return Link::Value::String("Ann");
        if (key == "port") return Link::Value::Integer(-5);
        if (key == "ip") return Link::Value::Address(IPv4Address(10, 1, 2, 3));
        if (key == "on") return Link::Value::Bool(true);
        if (key == "volume") return Link::Value::Float(0.5f);
        return {};
    }
    // Records a change as key, kind number and flag, then the text for strings or the integer for
    // integers and bools; so "mute kind 4 flag 0 1" is Bool true with flag false.
    static void Set(const std::string& key, const Link::Value& value, bool flag, void* user) {
        auto* self = static_cast<Owner*>(user);
        std::lock_guard lock(self->mutex);
        std::string text = key + " kind " + std::to_string(static_cast<int>(value.kind)) + " flag " +
                           std::to_string(flag);
        if (value.kind == Link::ValueKind::String) text += " " + value.text;
        if (value.kind == Link::ValueKind::Integer || value.kind == Link::ValueKind::Bool)
            text += " " + std::to_string(value.integer);
        self->changes.push_back(text);
    }
};

TEST(LinkInternal, ServesACompanion) {
    zeltest::RuntimeFolder folder;
    zeltest::Companion companion("PATH = \"" + folder.Socket("DovuzOder") + "\"\n" + R"PY(
server = serve(PATH)
c = accept(server)
print(describe(recv_msg(c)))                          # the version comes first
for key in (b"name", b"port", b"ip", b"on", b"volume", b"unknown", b""):
    send_msg(c, link(1, string(key)))
    print(describe(recv_msg(c)))
send_msg(c, link(3, string(b"playername") + b"\x02" + string(b"Bo") + b"\x01"))
send_msg(c, link(3, string(b"mute") + b"\x04\0\0\0\x01" + b"\x00"))
send_msg(c, link(2, string(b"name") + b"\x00"))       # a reply: not for the client
send_msg(c, link(0, b""))                             # type 0
send_msg(c, b"\x03")                                  # one byte
send_msg(c, link(1, string(b"name"), version=5))      # another protocol version
send_msg(c, link(1, string(b"name") + b"\x00"))       # a byte too many
send_msg(c, link(8, b"\0\0\0\x07"))
print(describe(recv_msg(c)))                          # nothing but the version reply in between
send_msg(c, link(1, string(b"port")))
print(describe(recv_msg(c)))
c.close()
c = accept(server)
print(describe(recv_msg(c)))                          # a new connection starts with the version again
send_msg(c, link(1, string(b"on")))
print(describe(recv_msg(c)))
)PY");
    Logger logger{DEBUG, nullptr, false, nullptr, nullptr, true};
    Owner owner;
    {
        // The channel is built before Finish waits for the script, and goes out of scope only
        // after the companion has exited.
        LinkInternal channel(&logger, "DovuzOder", &Owner::Query, &owner, &Owner::Set, &owner);
        const auto result = companion.Finish();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // Of the messages sent after the last good query, only the version message gets an answer:
        // the reply, type 0, one-byte, other-version and over-long messages get nothing back.
        EXPECT_EQ(result.output,
                  "version 1\n"
                  "reply name 2=03416e6e\n"
                  "reply port 1=fffffffb\n"
                  "reply ip 3=0a010203\n"
                  "reply on 4=00000001\n"
                  "reply volume 5=3f000000\n"
                  "reply unknown 0=\n"
                  "reply  0=\n"
                  "version 1\n"
                  "reply port 1=fffffffb\n"
                  "version 1\n"
                  "reply on 4=00000001\n");
    }
    // Read after the channel's scope has ended, still under the same mutex the callbacks use.
    std::lock_guard lock(owner.mutex);
    // Both parameter changes reach Set with their flags, and the script's next receive being the
    // version reply shows neither was answered.
    EXPECT_EQ(owner.changes, (std::vector<std::string>{"playername kind 1 flag 1 Bo", "mute kind 4 flag 0 1"}));
    // The malformed queries never reached the owner.
    EXPECT_EQ(owner.queries, (std::vector<std::string>{"name", "port", "ip", "on", "volume", "unknown", "", "port", "on"}));
}

// Without callbacks, queries and changes are ignored but the version is still answered.
TEST(LinkInternal, IgnoresWhatItHasNoCallbackFor) {
    zeltest::RuntimeFolder folder;
    zeltest::Companion companion("PATH = \"" + folder.Socket("Debug") + "\"\n" + R"PY(
server = serve(PATH)
c = accept(server)
print(describe(recv_msg(c)))
send_msg(c, link(1, string(b"name")))
send_msg(c, link(3, string(b"mute") + b"\x04\0\0\0\x01\x00"))
send_msg(c, link(8, b"\0\0\0\x01"))
print(describe(recv_msg(c)))
)PY");
    Logger logger{DEBUG, nullptr, false, nullptr, nullptr, true};
    // All four callbacks are null: the query and the change are dropped without a reply, and only
    // the version message is answered after the initial version.
    LinkInternal channel(&logger, "Debug", nullptr, nullptr, nullptr, nullptr);
    const auto result = companion.Finish();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "version 1\nversion 1\n");
}

TEST(LinkInternal, ReportsAThreadThatCannotStart) {
    zeltest::LogCapture capture;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &capture, true};
    // Start failure is switched on before the channel is built and off again inside the scope,
    // before the channel is destroyed, so no later thread is affected.
    ThreadImpl::SimulateStartFailure(true);
    {
        LinkInternal channel(&logger, "Debug", nullptr, nullptr, nullptr, nullptr);
        ThreadImpl::SimulateStartFailure(false);
    }
    ASSERT_EQ(capture.Count("Link thread creation failed"), 1u);
    // Every line with the failure text must be at ERROR level and name LinkInternal.
    for (const auto& [level, text] : capture.Lines()) {
        if (text.find("Link thread creation failed") == std::string::npos) continue;
        EXPECT_EQ(level, ERROR);
        EXPECT_NE(text.find("LinkInternal"), std::string::npos) << text;
    }
}

}  // namespace
