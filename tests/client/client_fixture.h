#pragma once
// A client with a fake engine factory and a captured log, room tokens, and loopback room-manager and
// room-server peers built on the project's own transport (127.0.0.1 only).

#include "client/result_codes.h"
#include "client/zel_client.h"
#include "foundation/logger.h"
#include "net/udp_connection.h"
#include "protocol/room_token.h"
#include "tests/client/fake_engine.h"
#include "tests/foundation/log_capture.h"
#include "tests/support/free_port.h"
#include "tests/support/wait_for.h"
#include "tools/loopback/loopback_connection.h"
#include "tools/loopback/room_tokens.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace clienttest {

using zelpeers::kLoopback;

using zeltest::FreeUdpPort;

struct TokenSpec {
    RoomGuid guid{1, 2, 3, 4, 5, 6, 7};
    std::string clientVersion = "1.3.0";
    // The parser gives 0.0.0.0 for this text without asking a resolver: the room manager never resolves, so
    // the worker leaves a joined room in its first state unless a test names a real one.
    std::string rmHost = "255.255.255.255";
    uint16_t rmPort = 5000;
    uint8_t codec = 0;
    bool validChecksum = true;
};

inline RoomToken MakeToken(const TokenSpec& spec) {
    zelpeers::TokenFields fields;
    fields.guid = spec.guid;
    fields.client_version = spec.clientVersion;
    fields.rm_host = spec.rmHost;
    fields.rm_port = spec.rmPort;
    fields.codec = spec.codec;
    fields.signature = "SECRET-SIGNATURE-BYTES";
    RoomToken token = zelpeers::MakeRoomToken(fields);
    if (!spec.validChecksum) token.checksum[0] = static_cast<char>(token.checksum[0] ^ 1);
    return token;
}

inline std::string TokenText(const TokenSpec& spec) { return zelpeers::RoomTokenText(MakeToken(spec)); }

// A room manager or room server: the loopback peers' connection on an ephemeral 127.0.0.1 port, with its
// thread.
using LoopbackServer = zelpeers::LoopbackConnection;

// The game resets its event through the handle it was given, as it may: a read drains the eventfd.
inline void GameResetsEvent(platform::NativeHandle handle) {
    uint64_t value = 0;
    EXPECT_EQ(read(handle, &value, sizeof value), static_cast<ssize_t>(sizeof value));
}

// The answers of one call made from two threads at the same moment.
inline std::multiset<ZEL_Error> FromTwoThreadsAtOnce(const std::function<ZEL_Error()>& call) {
    std::atomic<bool> go{false};
    const auto waitThenCall = [&] {
        while (!go.load()) std::this_thread::yield();
        return call();
    };
    auto a = std::async(std::launch::async, waitThenCall);
    auto b = std::async(std::launch::async, waitThenCall);
    go = true;
    return {a.get(), b.get()};
}

// A client on a free port with a fake engine factory, its log captured.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_unique<ZEL_client>(engines);
        client->ForwardLog(&zeltest::LogCapture::Callback, &log);
    }
    void TearDown() override {
        if (client->Lifecycle().state != ZEL_client::kNotInitialised) client->RunShutdown();
        client.reset();
    }

    ZEL_Error Initialise(uint16_t port = 0, const char* version = "1.3.0") {
        ZEL_Config config{};
        config.port = port;
        config.game_name_short = "Game";
        config.game_name_full = "The Game";
        return client->RunInitialise(&config, version);
    }

    // Initialises on a free port and remembers it.
    void InitialiseOnFreePort() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = FreeUdpPort();
            if (Initialise(port) == ZEL_NO_ERROR) return;
            client->RunShutdown();
        }
        FAIL() << "no free port";
    }

    ZEL_Error Join(const TokenSpec& spec, uint16_t* id, uint64_t player = 77, const char* name = "Player") {
        return client->RunJoinRoom(TokenText(spec).c_str(), player, name, 0, id);
    }

    WendRoom* Room(uint16_t id) { return client->FindRoom(id); }
    FakeEngine* Engine(uint16_t id) { return static_cast<FakeEngine*>(Room(id)->ice); }

    // Runs f holding every unit and the client mutex, as joining does.
    template <typename F>
    void Exclusive(F f) {
        ClientHold hold = client->HoldClient(true);
        f();
    }

    // Reads a room member under the room's lock.
    template <typename F>
    auto UnderRoomLock(uint16_t id, F f) {
        ScopedLock hold(Room(id)->room_lock.get());
        return f(*Room(id));
    }

    // Joins a room whose token differs from the others by its instance number.
    uint16_t JoinNumbered(uint16_t n) {
        TokenSpec spec;
        spec.guid.instance_id = n;
        uint16_t id = 0;
        EXPECT_EQ(Join(spec, &id), ZEL_NO_ERROR);
        return id;
    }

    // Puts a room in ROOM_STATE_FAILED and lets one worker pass log it; a failed room then stands still.
    void MarkFailed(uint16_t id) {
        UnderRoomLock(id, [](WendRoom& room) { return room.room_state = ROOM_STATE_FAILED; });
        client->WorkerPass();
    }

    FakeEngineFactory engines;
    std::unique_ptr<ZEL_client> client;
    zeltest::LogCapture log;
    uint16_t port = 0;
};

}  // namespace clienttest
