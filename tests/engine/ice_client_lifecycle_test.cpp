// The client engine's life: Configure's name checks, Start with and without devices, Pause, a start whose
// engine cannot start, Cleanup, and the deletion of engine, logger and socket at the next tick pass.

#include "tests/engine/ice_client_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

using LifecycleTest = ClientRig;

// True when a UDP socket can be bound to the loopback port now.
bool PortFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST_F(LifecycleTest, ConfigureChecksNameLengthsAndKeepsWhatFails) {
    TestClient& client = MakeClient();
    const std::string s16(16, 's'), s17(17, 's'), f255(255, 'f'), f256(256, 'f');
    struct Case {
        const char* what;
        const char* shortName;
        const char* fullName;
        ICEError result;
        std::string shortAfter;
        std::string fullAfter;
    };
    // Each case starts from short "Game", full "The Game".
    const Case cases[] = {
        {"both at their upper bounds", s16.c_str(), f255.c_str(), 0, s16, f255},
        {"both at their lower bounds", "ab", "cd", 0, "ab", "cd"},
        {"nulls change nothing", nullptr, nullptr, 0, "Game", "The Game"},
        {"one-character short name", "a", nullptr, 16, "Game", "The Game"},
        {"17-character short name", s17.c_str(), "Other", 16, "Game", "The Game"},
        {"empty short name", "", nullptr, 16, "Game", "The Game"},
        {"256-character full name empties the short name", "New", f256.c_str(), 16, "", "The Game"},
        {"one-character full name", nullptr, "x", 16, "", "The Game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ICEConfig base{0, "Game", "The Game"};
        ASSERT_EQ(client.Configure(&base, 0), ICE_NO_ERROR);
        ICEConfig config{0, c.shortName, c.fullName};
        EXPECT_EQ(client.Configure(&config, 0), c.result);
        EXPECT_EQ(client.GameNameShort(), c.shortAfter);
        EXPECT_EQ(client.GameNameFull(), c.fullAfter);
    }
    EXPECT_EQ(client.Configure(nullptr, 0), ICE_NULL_PARAMETER);

    ICEConfig base{0, "Game", "The Game"};
    ASSERT_EQ(client.Configure(&base, 0), ICE_NO_ERROR);
    client.Start();
    ICEConfig later{0, "Later", "Later Game"};
    EXPECT_EQ(client.Configure(&later, 0), ICE_ALREADY_STARTED);
    EXPECT_EQ(client.Configure(nullptr, 0), ICE_ALREADY_STARTED) << "the started check comes first";
    EXPECT_EQ(client.GameNameShort(), "Game");
    EXPECT_EQ(client.GameNameFull(), "The Game");
    EXPECT_EQ(Logged(client, "[ICEClientCommon::Configure]: Cannot configure while running"), 2u);
}

TEST_F(LifecycleTest, StartWithoutDevicesStartsTheEngineAndReports7) {
    zeltest::LogCapture& registrations = tickLog;  // outlives the tick manager
    Ticks().GetLogger()->SetCallback(&zeltest::LogCapture::Callback, &registrations);
    Ticks().GetLogger()->SetLevel(DEBUG);
    TestClient& client = MakeClient();
    char engine[32];
    std::snprintf(engine, sizeof engine, "%p", static_cast<void*>(client.Engine()));
    EXPECT_EQ(client.Pause(true), ICE_NOT_STARTED);
    EXPECT_EQ(Logged(client, "[ICEClientCommon]: Paused called before start successfully completed"), 1u);
    EXPECT_EQ(client.GetStats().running, 0u);

    EXPECT_EQ(client.Start(), ICE_DEVICE_PROBLEM);
    EXPECT_TRUE(client.IsStarted());
    EXPECT_TRUE(client.Engine()->IsRunning());
    EXPECT_EQ(client.OutputPathLane(0), 0u);
    EXPECT_EQ(client.InputPathLane(), 0u);
    // Without Configure the voice socket was made on a port the system chose, and handed to the engine.
    EXPECT_EQ(client.HeldSocket(), nullptr);
    const ICEStats stats = client.GetStats();
    EXPECT_EQ(stats.running, 1u);
    EXPECT_NE(stats.local_port, 0);

    EXPECT_EQ(client.Pause(true), ICE_NO_ERROR);
    EXPECT_TRUE(client.Engine()->IsPaused());
    EXPECT_EQ(client.Pause(false), ICE_NO_ERROR);
    EXPECT_FALSE(client.Engine()->IsPaused());

    EXPECT_EQ(client.Start(), ICE_ALREADY_STARTED);
    EXPECT_EQ(Logged(client, "[ICEClientCommon::Start]: Wend already started"), 1u);
    // The playback tick and the engine tick, each registered once with the engine as its rock.
    EXPECT_EQ(registrations.Count(engine), 2u);
    EXPECT_EQ(registrations.Count(std::string("#__FUNCTION__ 10, ")), 2u) << "the capture tick and the playback tick";
    EXPECT_EQ(registrations.Count(std::string("#__FUNCTION__ 30, ")), 1u);
}

TEST_F(LifecycleTest, StartBindsTheDefaultDevicesToAllThreePaths) {
    const DeviceGUID mic = NullDevice("Lifecycle mic", true);
    const DeviceGUID sink = NullDevice("Lifecycle sink", false);
    TestClient& client = MakeClient();
    ASSERT_EQ(client.Start(), ICE_NO_ERROR);

    // One headphone lane shared by both output paths, and an input lane.
    EXPECT_NE(client.OutputPathLane(0), 0u);
    EXPECT_EQ(client.OutputPathLane(0), client.OutputPathLane(1));
    EXPECT_NE(client.InputPathLane(), 0u);
    EXPECT_NE(Devices().FindOutputLane(client.OutputPathLane(0)), nullptr);

    DeviceInfo info{};
    int32_t type = -1;
    ASSERT_EQ(client.GetDevice(PATH_SPATIAL, &info, &type), ICE_NO_ERROR);
    EXPECT_EQ(info.guid, sink);
    EXPECT_STREQ(info.name, "Lifecycle sink");
    EXPECT_EQ(type, RENDER_HEADPHONE);
    ASSERT_EQ(client.GetDevice(PATH_INPUT, &info, &type), ICE_NO_ERROR);
    EXPECT_EQ(info.guid, mic);
    EXPECT_EQ(type, 0);
}

// A client engine whose socket cannot be made: its audio engine refuses to start.
class SocketlessClient : public TestClient {
public:
    std::unique_ptr<NetworkSocket> CreateSocket(uint16_t, Logger*) override { return nullptr; }
};

TEST_F(LifecycleTest, AnEngineThatCannotStartLeavesTheClientNotStarted) {
    auto client = std::make_unique<SocketlessClient>();
    client->SetLoggingCallback(&zeltest::LogCapture::Callback, &log);
    EXPECT_EQ(client->Start(), ICE_SOCKET_BIND_FAILED);
    EXPECT_FALSE(client->IsStarted());
    EXPECT_EQ(client->Pause(true), ICE_NOT_STARTED);
    EXPECT_EQ(client->Start(), ICE_SOCKET_BIND_FAILED) << "a later Start tries again";
    Flush(*client);
    EXPECT_EQ(log.Count("CRITICAL [ICEClientCommon::Init]: Unable to start Wend engine"), 2u);
    client->Cleanup();
    client.reset();
    Pass();
}

TEST_F(LifecycleTest, CleanupOfANeverStartedClientOnlyLogsTheLaneRemovals) {
    TestClient& client = MakeClient();
    client.Cleanup();
    EXPECT_EQ(Logged(client, "[ICEClientCommon::Cleanup]: wend_engine->RemoveOutputLane(0) return 10"), 2u);
    EXPECT_EQ(Logged(client, "RemoveInputLane"), 0u);
    EXPECT_EQ(Logged(client, "Failed to unregister audio tick"), 0u);
}

TEST_F(LifecycleTest, TeardownGivesBackLanesAndTicksThenDeletesAtTheNextPass) {
    NullDevice("Teardown mic", true);
    NullDevice("Teardown sink", false);
    auto client = std::make_unique<TestClient>();
    ASSERT_EQ(client->Start(), ICE_NO_ERROR);
    const uint32_t outputLane = client->OutputPathLane(0);
    ASSERT_NE(Devices().FindOutputLane(outputLane), nullptr);
    ASSERT_NE(Devices().FindInputLane(client->InputPathLane()), nullptr);
    const uint16_t port = client->GetStats().local_port;
    ASSERT_NE(port, 0);
    ASSERT_FALSE(PortFree(port));
    EXPECT_EQ(Devices().ClientCount(), 1u);

    client->Cleanup();
    EXPECT_EQ(client->OutputPathLane(0), 0u);
    EXPECT_EQ(client->OutputPathLane(1), 0u);
    EXPECT_EQ(client->InputPathLane(), 0u);
    EXPECT_EQ(Devices().FindOutputLane(outputLane), nullptr) << "the shared lane went with its last path";
    EXPECT_FALSE(client->Engine()->IsRunning());

    std::weak_ptr<Logger> logger = client->ClientLogger();
    client.reset();
    EXPECT_EQ(Devices().ClientCount(), 0u);
    // Engine (which shares the logger), logger and socket wait for the tick manager's next pass.
    EXPECT_FALSE(logger.expired());
    EXPECT_FALSE(PortFree(port));
    // Nothing is registered any more (the capture tick went with the last client engine), so the pass
    // runs the deferred deletions and reports an empty queue.
    EXPECT_EQ(Pass(), -1);
    EXPECT_TRUE(logger.expired());
    EXPECT_TRUE(PortFree(port));
}

TEST_F(LifecycleTest, ShutdownDeletesWhatIsStillDeferred) {
    auto client = std::make_unique<TestClient>();
    client->Start();
    std::weak_ptr<Logger> logger = client->ClientLogger();
    client->Cleanup();
    client.reset();
    ICEClient_ShutdownSystem();
    EXPECT_TRUE(logger.expired());
}

}  // namespace
