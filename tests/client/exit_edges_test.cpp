// The process's exit at its edges: a game thread that initialises again after its shutdown before the exit gets
// in, and a test callback that calls exit() while another thread's shutdown waits for it. Each case runs in a
// child process that ends through exit(); a watchdog in the child ends a hang with an abort.

#include "client/zel.h"
#include "client/zel_client.h"
#include "platform/sound_system.h"
#include "platform/virtual_sound_card.h"
#include "tests/client/client_fixture.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace clienttest {
namespace {

constexpr auto kChildLimit = std::chrono::seconds(30);

// A failed check ends the child with its number.
void CheckOrQuit(bool ok, int code) {
    if (!ok) std::_Exit(code);
}

// Destroyed after the exit's teardown, since it is built before the client's first use: by then the client must
// be shut down, whatever the game thread did meanwhile.
struct AfterTheTeardown {
    ~AfterTheTeardown() {
        // The exit has closed the lifecycle gate.
        ZEL_Config config{};
        if (ZEL_Initialise(&config, "1.3.0") != ZEL_SHUTDOWN_IN_PROGRESS) std::_Exit(4);
        // Answered only while initialised.
        ZEL_EventHandle handle = 0;
        if (ZEL_GetEventHandle(&handle) == ZEL_NO_ERROR) std::_Exit(5);
    }
};

[[noreturn]] void ExitBesideAThreadThatInitialisesAgain(int delayMs) {
    static const zeltest::Watchdog watchdog("an exit beside a thread that initialises again", kChildLimit);
    static const AfterTheTeardown checker;
    static platform::VirtualSoundCard card;  // no machine devices
    platform::SetSoundSystem(&card);
    // The client, and with it the exit's teardown, made after the checker. The rooms, the first included, are
    // joined on the game thread, so the engines' first set-up may run while the process exits.
    ZEL_GetVersion();
    std::thread([] {
        // Until the exit's teardown turns the shutdowns away.
        for (uint16_t n = 1; ZEL_Shutdown() != ZEL_SHUTDOWN_IN_PROGRESS; ++n) {
            ZEL_Config config{};
            if (ZEL_Initialise(&config, "1.3.0") != ZEL_NO_ERROR) continue;
            TokenSpec spec;
            spec.guid.instance_id = n;
            uint16_t id = 0;
            ZEL_JoinRoom(TokenText(spec).c_str(), 70, "Again", 0, &id);
        }
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::exit(0);
}

TEST(ExitEdges, AClientInitialisedAgainAfterAShutdownIsShutDownByTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int delayMs : {0, 5, 30, 100, 300}) {
        SCOPED_TRACE(delayMs);
        EXPECT_EXIT(ExitBesideAThreadThatInitialisesAgain(delayMs), ::testing::ExitedWithCode(0), "");
    }
}

// The game's callback: has another thread shut down, and exits once that shutdown waits for this callback.
[[noreturn]] void ExitWhileAShutdownWaitsForThisCallback(ZEL_Error result, void*) {
    CheckOrQuit(result == 35, 9);
    std::thread([] { CheckOrQuit(ZEL_Shutdown() == ZEL_NO_ERROR, 10); }).detach();
    ZEL_client& client = ZEL_client::Instance();
    // The shutdown has left the rooms and let the locks go once the state is back at the start; it then waits
    // at the callback gate.
    for (;;) {
        {
            const ClientHold hold = client.HoldClient(false);
            if (client.Lifecycle().state == ZEL_client::kNotInitialised) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::exit(0);
}

[[noreturn]] void ExitInsideACallbackBesideAShutdown() {
    static const zeltest::Watchdog watchdog("an exit inside a test callback beside a shutdown", kChildLimit);
    static platform::VirtualSoundCard card;  // no machine devices
    platform::SetSoundSystem(&card);
    ZEL_Config config{};
    CheckOrQuit(ZEL_Initialise(&config, "1.3.0") == ZEL_NO_ERROR, 2);
    TokenSpec spec;
    uint16_t room = 0;
    CheckOrQuit(ZEL_JoinRoom(TokenText(spec).c_str(), 71, "Exiter", 0, &room) == ZEL_NO_ERROR, 3);
    ZEL_DeviceGUID sink{};
    CheckOrQuit(ZEL_CreateFakeNULLOutputDevice(&sink, "Exit edge sink") == ZEL_NO_ERROR, 4);
    CheckOrQuit(ZEL_ConfigureRoomAudioOutput(room, sink, 0, ZEL_RENDER_HEADPHONE) == ZEL_NO_ERROR, 5);
    // Stopped at once, so its completion waits for ZEL_DoCallbacks.
    CheckOrQuit(ZEL_StartRoomAudioOutputTest(room, &ExitWhileAShutdownWaitsForThisCallback, nullptr) == ZEL_NO_ERROR,
                6);
    CheckOrQuit(ZEL_StopRoomAudioOutputTest(room) == ZEL_NO_ERROR, 7);
    ZEL_DoCallbacks();
    std::_Exit(8);  // the callback never ran
}

TEST(ExitEdges, AnExitInsideACallbackEndsTheProcessWhileAShutdownWaitsForThatCallback) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(ExitInsideACallbackBesideAShutdown(), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace clienttest
