// Initialising and shutting the client down, the worker's passes and the game's event.

#include "client/result_codes.h"
#include "engine/client_facade.h"
#include "tests/client/client_fixture.h"

#include <poll.h>

#include <string>

namespace clienttest {
namespace {

using Lifecycle = ClientTest;

// Checks without waiting (timeout 0) whether the handle has an event pending; poll counts an entry
// with any returned event, so an error or hang-up on the handle would also read as readable.
bool Readable(platform::NativeHandle handle) {
    pollfd entry{handle, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

// Each row initialises and then shuts down, so every row starts from an uninitialised client. The
// rows show 1.0.7 to 1.3.0 accepted, versions either side refused as incompatible, and malformed
// text refused as an invalid parameter; short names of 1 and 17 characters and full names of 1 and
// 256 characters are refused.
TEST_F(Lifecycle, VersionTextsAndGameNames) {
    // These straddle the length bounds: 16 and 255 characters pass, 17 and 256 fail.
    const std::string name16(16, 's');
    const std::string name17(17, 's');
    const std::string name255(255, 'f');
    const std::string name256(256, 'f');
    struct Case {
        const char* version;
        const char* shortName;
        const char* fullName;
        ZEL_Error expected;
    } const cases[] = {
        {"1.3.0", "Game", "The Game", ZEL_NO_ERROR},
        {"1.2.99", "Game", "The Game", ZEL_NO_ERROR},
        {"1.0.7", nullptr, nullptr, ZEL_NO_ERROR},
        {"1.3.1", "Game", "The Game", ZEL_CLIENT_VERSION_INCOMPATIBLE},
        {"2.0.0", "Game", "The Game", ZEL_CLIENT_VERSION_INCOMPATIBLE},
        {"1.4.0", "Game", "The Game", ZEL_CLIENT_VERSION_INCOMPATIBLE},
        {"0.9.0", "Game", "The Game", ZEL_CLIENT_VERSION_INCOMPATIBLE},
        {"1.3", "Game", "The Game", ZEL_INVALID_PARAMETER},
        {"one", "Game", "The Game", ZEL_INVALID_PARAMETER},
        {"1.3.0", "G", "The Game", ZEL_INVALID_PARAMETER},
        {"1.3.0", name16.c_str(), "The Game", ZEL_NO_ERROR},
        {"1.3.0", name17.c_str(), "The Game", ZEL_INVALID_PARAMETER},
        {"1.3.0", "Game", name255.c_str(), ZEL_NO_ERROR},
        {"1.3.0", "Game", name256.c_str(), ZEL_INVALID_PARAMETER},
        {"1.3.0", "Game", "X", ZEL_INVALID_PARAMETER},
        {nullptr, "Game", "The Game", ZEL_NULL_PARAMETER},
    };
    // The names' buffers live outside the loop, so the pointers in each row stay valid for the
    // whole loop.
    for (const Case& c : cases) {
        // A null version or name is shown as "(null)" so that building the trace never
        // dereferences null.
        SCOPED_TRACE(std::string(c.version != nullptr ? c.version : "(null)") + " " +
                     (c.shortName != nullptr ? c.shortName : "(null)"));
        ZEL_Config config{};
        config.game_name_short = c.shortName;
        config.game_name_full = c.fullName;
        EXPECT_EQ(client->RunInitialise(&config, c.version), c.expected);
        const ZEL_client::LifecycleView after = client->Lifecycle();
        // Only a successful row leaves the client in state 1; every failure leaves state 0.
        EXPECT_EQ(after.state, c.expected == ZEL_NO_ERROR ? 1 : 0);
        if (c.expected == ZEL_NO_ERROR) {
            const ZEL_client::NewRoomSettings settings = client->SettingsForNewRooms();
            // A null name is kept as an empty string, as the 1.0.7 row shows.
            EXPECT_EQ(settings.game_name_short, c.shortName != nullptr ? c.shortName : "");
            EXPECT_EQ(settings.game_name_full, c.fullName != nullptr ? c.fullName : "");
            EXPECT_EQ(after.receive_buffer_size, ZEL_client::kReceiveBufferBytes);
            EXPECT_NE(after.connection, nullptr);
            EXPECT_TRUE(after.worker);
        }
        // After a failed row, shutdown answers ZEL_NO_EFFECT, yet the next line shows the managers
        // are destroyed anyway.
        EXPECT_EQ(client->RunShutdown(), c.expected == ZEL_NO_ERROR ? ZEL_NO_ERROR : ZEL_NO_EFFECT);
        EXPECT_FALSE(engines.systemExists);
    }
    // The null config adds a second "NULL" error to the one from the table's null-version row,
    // hence the count of 2.
    EXPECT_EQ(client->RunInitialise(nullptr, "1.3.0"), ZEL_NULL_PARAMETER);
    EXPECT_EQ(log.Count("Config (null), Version 1.3.0"), 1u);
    EXPECT_EQ(log.Count("Error Essential Parameter was NULL"), 2u);
}

// A failed version check leaves the managers in place, so the next initialise answers
// ZEL_NO_EFFECT without initialising. Only a shutdown, which destroys them once, makes a fresh
// initialise succeed.
TEST_F(Lifecycle, FailedInitialiseLeavesManagersSoLaterCallsAnswer22UntilShutdown) {
    EXPECT_EQ(Initialise(0, "9.9.9"), ZEL_CLIENT_VERSION_INCOMPATIBLE);
    EXPECT_TRUE(engines.systemExists);
    EXPECT_EQ(Initialise(0, "1.3.0"), ZEL_NO_EFFECT);
    EXPECT_EQ(client->Lifecycle().state, 0);
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_EFFECT);
    EXPECT_FALSE(engines.systemExists);
    EXPECT_EQ(engines.shutdowns, 1);
    EXPECT_EQ(Initialise(0, "1.3.0"), ZEL_NO_ERROR);
    // A second initialisation changes nothing.
    const void* connection = client->Lifecycle().connection;
    // The repeated call keeps the same connection pointer and state 1, so nothing was rebuilt.
    EXPECT_EQ(Initialise(0, "1.3.0"), ZEL_NO_EFFECT);
    EXPECT_EQ(client->Lifecycle().connection, connection);
    EXPECT_EQ(client->Lifecycle().state, 1);
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_ERROR);
    // Shutdown clears the connection, worker, receive buffer and its size, the port and the stored
    // game names.
    const ZEL_client::LifecycleView after = client->Lifecycle();
    EXPECT_EQ(after.connection, nullptr);
    EXPECT_FALSE(after.worker);
    EXPECT_FALSE(after.receive_buffer);
    EXPECT_EQ(after.receive_buffer_size, 0u);
    EXPECT_EQ(after.connection_port, 0);
    EXPECT_EQ(client->SettingsForNewRooms().game_name_short, "");
    // The version text survives a shutdown.
    EXPECT_EQ(after.app_version, "1.3.0");
}

// The loopback server already holds the port, so binding fails. State stays 0, no connection is
// kept, and one error line is logged.
TEST_F(Lifecycle, PortInUseAnswersPortBindFailed) {
    LoopbackServer occupant;
    // The occupant binds every local address on its port, as the client would.
    EXPECT_EQ(Initialise(occupant.Port()), ZEL_PORT_BIND_FAILED);
    EXPECT_EQ(client->Lifecycle().state, 0);
    EXPECT_EQ(client->Lifecycle().connection, nullptr);
    EXPECT_EQ(log.Count("Error Port bind failed"), 1u);
}

// The free port chosen by the fixture is recorded and logged with both names and the version.
TEST_F(Lifecycle, InitialiseRecordsPortAndNamesAndLogs) {
    InitialiseOnFreePort();
    EXPECT_EQ(client->Lifecycle().connection_port, port);
    EXPECT_EQ(log.Count("Port " + std::to_string(port) + ", Game, The Game, Version 1.3.0"), 1u);
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_ERROR);
}

TEST_F(Lifecycle, NullNamesAreLoggedAsNull) {
    ZEL_Config config{};
    EXPECT_EQ(client->RunInitialise(&config, "1.1.0"), ZEL_NO_ERROR);
    EXPECT_EQ(log.Count("Port 0, (null), (null), Version 1.1.0"), 1u);
}

// Setting the flag by hand stands for managers that exist without an initialise. Shutdown answers
// ZEL_NO_EFFECT, destroys them and logs no error.
TEST_F(Lifecycle, ShutdownWithoutInitialiseStillDestroysManagers) {
    engines.systemExists = true;
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_EFFECT);
    EXPECT_FALSE(engines.systemExists);
    EXPECT_EQ(log.Count("Error "), 0u);
}

TEST_F(Lifecycle, ShutdownLeavesEveryRoomAndLaterRoomCallsAnswer20) {
    InitialiseOnFreePort();
    uint16_t first = 0;
    uint16_t second = 0;
    TokenSpec a;
    TokenSpec b;
    // A different instance id makes the second join a separate room, as the two event handles
    // show.
    b.guid.instance_id = 99;
    ASSERT_EQ(Join(a, &first), ZEL_NO_ERROR);
    ASSERT_EQ(Join(b, &second), ZEL_NO_ERROR);
    EXPECT_EQ(client->Rooms().event_handles.size(), 2u);
    // Shutdown leaves both rooms and destroys both engines. Leave, complaint and join then all
    // answer ZEL_NOT_INITIALISED.
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_ERROR);
    EXPECT_EQ(client->Rooms().rooms, 0u);
    EXPECT_TRUE(client->Rooms().event_handles.empty());
    EXPECT_EQ(engines.destroyed, 2);
    EXPECT_EQ(client->RunLeaveRoom(first), ZEL_NOT_INITIALISED);
    EXPECT_EQ(client->RunComplaintRequest(first, 0, 0, "a", "b", "c"), ZEL_NOT_INITIALISED);
    uint16_t id = 0;
    EXPECT_EQ(Join(a, &id), ZEL_NOT_INITIALISED);
}

TEST_F(Lifecycle, ShutdownArrivingDuringShutdownAnswers21) {
    InitialiseOnFreePort();
    // What a call sees while the shutdown has let the locks go to join the worker.
    Exclusive([&] { client->ForceState(ZEL_client::kShuttingDown); });
    EXPECT_EQ(client->Shutdown(), ZEL_SHUTDOWN_IN_PROGRESS);
    EXPECT_EQ(Initialise(0), ZEL_NO_EFFECT);  // the managers exist
    ZEL_Config config{};
    // Unlike the fixture's Initialise, a direct call with a config answers
    // ZEL_SHUTDOWN_IN_PROGRESS.
    EXPECT_EQ(client->Initialise(&config, "1.3.0"), ZEL_SHUTDOWN_IN_PROGRESS);
    // The state is put back to initialised so the client is not left marked as shutting down.
    Exclusive([&] { client->ForceState(ZEL_client::kInitialised); });
}

TEST_F(Lifecycle, WorkerSetsGameEventOnceUntilCallbacksHaveRun) {
    InitialiseOnFreePort();
    uint16_t id = 0;
    ASSERT_EQ(Join(TokenSpec{}, &id), ZEL_NO_ERROR);
    platform::NativeHandle game = -1;
    ASSERT_EQ(client->GetEventHandle(&game), ZEL_NO_ERROR);
    // No room has raised its engine's event yet, so the game's handle starts unsignalled.
    EXPECT_FALSE(Readable(game));
    Engine(id)->event.Set();
    // The worker's own passes see the engine's event.
    ASSERT_TRUE(zeltest::WaitFor([&] { return Readable(game); }));
    EXPECT_TRUE(client->CallbacksAnnounced());
    // While the flag stands, passes do not set the event again.
    GameResetsEvent(game);
    client->WorkerPass();
    client->WorkerPass();
    EXPECT_FALSE(Readable(game));
    // Once the callbacks have run and the flag is cleared, the next pass sets it again. (The engine's
    // callbacks reset its event, so it raises it again.)
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_FALSE(client->CallbacksAnnounced());
    Engine(id)->event.Set();
    client->WorkerPass();
    EXPECT_TRUE(Readable(game));
    // The engine's event is cleared so it is not left raised after the test.
    Engine(id)->event.Reset();
}

TEST_F(Lifecycle, GameEventSeesRoomsBeyondTheFirst64) {
    InitialiseOnFreePort();
    // 70 rooms exceed 64, and only the last room's event is raised, so a pass must watch handles
    // past the 64th.
    std::vector<uint16_t> ids(70);
    for (size_t i = 0; i < ids.size(); ++i) {
        TokenSpec spec;
        // Instance ids 0 to 69 are all different, giving 70 separate rooms.
        spec.guid.instance_id = static_cast<uint16_t>(i);
        ASSERT_EQ(Join(spec, &ids[i]), ZEL_NO_ERROR);
    }
    ASSERT_EQ(client->Rooms().event_handles.size(), 70u);
    Exclusive([&] { Engine(ids.back())->event.Set(); });
    client->WorkerPass();
    EXPECT_TRUE(client->CallbacksAnnounced());
}

// Instance() returns the same object each time. Without a factory, initialise creates the facade's
// global device and tick managers, and shutdown clears them back to null.
TEST(ClientSingleton, OneClientPerProcessOnTheEngineFacade) {
    ZEL_client& first = ZEL_client::Instance();
    EXPECT_EQ(&first, &ZEL_client::Instance());
    // With no factory installed the client makes and destroys the engine facade's managers.
    ZEL_Config config{};
    ASSERT_EQ(first.RunInitialise(&config, "1.3.0"), ZEL_NO_ERROR);
    EXPECT_NE(GlobalDeviceManager(), nullptr);
    EXPECT_NE(GlobalTickManager(), nullptr);
    EXPECT_EQ(first.RunInitialise(&config, "1.3.0"), ZEL_NO_EFFECT);
    EXPECT_EQ(first.RunShutdown(), ZEL_NO_ERROR);
    EXPECT_EQ(first.Lifecycle().state, 0);
    EXPECT_EQ(GlobalDeviceManager(), nullptr);
    EXPECT_EQ(GlobalTickManager(), nullptr);
}

}  // namespace
}  // namespace clienttest
