// A process that returns from main while another of its threads is inside ZEL_Shutdown: the exit waits for that
// shutdown and then finds the client shut down, so the two never take the rooms and the managers down side by
// side.
// Each case runs in a child process that ends through exit().

#include "client/zel.h"
#include "platform/sound_system.h"
#include "platform/virtual_sound_card.h"
#include "tests/client/client_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace clienttest {
namespace {

#define CHILD_CHECK(condition, code)        \
    do {                                    \
        if (!(condition)) std::_Exit(code); \
    } while (0)

[[noreturn]] void ExitWhileAnotherThreadShutsDown(int delayMs) {
    static platform::VirtualSoundCard card;  // no machine devices
    platform::SetSoundSystem(&card);
    ZEL_Config config{};
    CHILD_CHECK(ZEL_Initialise(&config, "1.3.0") == ZEL_NO_ERROR, 2);
    for (uint16_t n = 1; n <= 3; ++n) {
        TokenSpec spec;
        spec.guid.instance_id = n;
        uint16_t id = 0;
        CHILD_CHECK(ZEL_JoinRoom(TokenText(spec).c_str(), 70 + n, "Leaver", 0, &id) == ZEL_NO_ERROR, 3);
    }
    std::thread([] { ZEL_Shutdown(); }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::exit(0);
}

TEST(ExitDuringShutdown, TheExitWaitsForTheOtherThreadsShutdown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 8; ++run) {
        const int delayMs = run % 4;
        SCOPED_TRACE(delayMs);
        EXPECT_EXIT(ExitWhileAnotherThreadShutsDown(delayMs), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace clienttest
