// Initialisations and shutdowns from several game threads at once: one shutdown takes the client and the
// process-wide managers down, a second one meanwhile is turned away without touching anything, and an
// initialisation runs before or after a shutdown, never beside it.

#include "client/facade_engines.h"
#include "client/lifecycle_gate.h"
#include "client/result_codes.h"
#include "engine/client_facade.h"
#include "platform/sound_system.h"
#include "platform/virtual_sound_card.h"
#include "tests/client/client_fixture.h"
#include "tests/support/watchdog.h"

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace clienttest {
namespace {

constexpr auto kStillWaiting = std::chrono::milliseconds(200);

TEST(LifecycleGatePasses, AShutdownTurnsAwayTheOthersAndAnInitialiseMakesThemWait) {
    using Change = LifecycleGate::Change;
    LifecycleGate gate;
    {
        const LifecycleGate::Pass shutdown(gate, Change::kShutdown);
        ASSERT_TRUE(shutdown.admitted());
        EXPECT_FALSE(LifecycleGate::Pass(gate, Change::kShutdown).admitted());
        EXPECT_FALSE(LifecycleGate::Pass(gate, Change::kInitialise).admitted());
    }
    std::future<bool> waiting;
    {
        const LifecycleGate::Pass initialise(gate, Change::kInitialise);
        ASSERT_TRUE(initialise.admitted());
        waiting = std::async(std::launch::async, [&] { return LifecycleGate::Pass(gate, Change::kShutdown).admitted(); });
        EXPECT_EQ(waiting.wait_for(kStillWaiting), std::future_status::timeout);
    }
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(LifecycleGate::Pass(gate, Change::kInitialise).admitted());
}

// The exit waits for the change that runs and then tears down whatever that left (the client knows what is
// left to do), also when a shutdown was followed by an initialisation of the same thread before the exit got
// in. Either way every later change is turned away, and a later exit has nothing to do.
TEST(LifecycleGatePasses, TheExitWaitsForTheRunningChangesAndClosesTheGate) {
    using Change = LifecycleGate::Change;
    const zeltest::Watchdog watchdog("exits at the lifecycle gate");
    const struct {
        const char* label;
        std::vector<Change> changes;  // one after the other on one thread, the exit waiting from the first
    } cases[] = {
        {"shutdown", {Change::kShutdown}},
        {"initialise", {Change::kInitialise}},
        {"shutdown, then initialise", {Change::kShutdown, Change::kInitialise}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        // The exit, woken as the shutdown leaves, may get in before the thread takes the gate again: that round
        // is tried again.
        bool allRan = false;
        for (int round = 0; round < 20 && !allRan; ++round) {
            LifecycleGate gate;
            std::future<bool> exit;
            size_t admitted = 0;
            for (const Change change : each.changes) {
                const LifecycleGate::Pass pass(gate, change);
                if (!pass.admitted()) break;
                ++admitted;
                if (!exit.valid()) {
                    exit = std::async(std::launch::async, [&] { return LifecycleGate::ExitPass(gate).tearDown(); });
                }
                EXPECT_EQ(exit.wait_for(kStillWaiting), std::future_status::timeout);
            }
            allRan = admitted == each.changes.size();
            EXPECT_TRUE(exit.get());
            EXPECT_FALSE(LifecycleGate::Pass(gate, Change::kInitialise).admitted());
            EXPECT_FALSE(LifecycleGate::Pass(gate, Change::kShutdown).admitted());
            EXPECT_FALSE(LifecycleGate::ExitPass(gate).tearDown());
        }
        EXPECT_TRUE(allRan);
    }
    LifecycleGate idle;
    EXPECT_TRUE(LifecycleGate::ExitPass(idle).tearDown());
}

// An exit that waits while another exit holds the gate finds the teardown done.
TEST(LifecycleGatePasses, AnExitAfterAnExitHasNothingToDo) {
    const zeltest::Watchdog watchdog("two exits at the lifecycle gate");
    LifecycleGate gate;
    std::future<bool> second;
    {
        const LifecycleGate::ExitPass first(gate);
        EXPECT_TRUE(first.tearDown());
        second = std::async(std::launch::async, [&] { return LifecycleGate::ExitPass(gate).tearDown(); });
        EXPECT_EQ(second.wait_for(kStillWaiting), std::future_status::timeout);
    }
    EXPECT_FALSE(second.get());
}

// With a room joined, shutdowns from two threads at once: one answers 0, the other 21 while it runs (22 when it
// comes after), and the managers are taken down once for each shutdown that was not turned away.
TEST_F(ClientTest, ShutdownsFromTwoThreadsTakeTheManagersDownOnce) {
    const zeltest::Watchdog watchdog("two shutdowns at once");
    int admitted = 0;
    for (int round = 0; round < 20; ++round) {
        InitialiseOnFreePort();
        JoinNumbered(1);
        const int before = engines.shutdowns;
        const std::multiset<ZEL_Error> answers = FromTwoThreadsAtOnce([&] { return client->RunShutdown(); });
        ASSERT_EQ(answers.count(ZEL_NO_ERROR), 1u) << "round " << round;
        const ZEL_Error other = *answers.rbegin();
        ASSERT_TRUE(other == ZEL_SHUTDOWN_IN_PROGRESS || other == ZEL_NO_EFFECT) << other;
        const int expected = other == ZEL_NO_EFFECT ? 2 : 1;
        EXPECT_EQ(engines.shutdowns - before, expected) << "round " << round;
        admitted += expected;
        EXPECT_EQ(client->Lifecycle().state, ZEL_client::kNotInitialised);
        EXPECT_EQ(engines.created, engines.destroyed);
    }
    EXPECT_GE(admitted, 20);
}

// The process's own managers and engines, on a sound card without devices: the road that crashed when the
// second shutdown took the managers down under the first.
class RealEngines : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::SetSoundSystem(&card_);
        client = std::make_unique<ZEL_client>(facade_);
    }
    void TearDown() override {
        client->RunShutdown();
        client.reset();
        platform::SetSoundSystem(previous_);
    }

    ZEL_Error Initialise() {
        ZEL_Config config{};
        config.port = 0;
        return client->RunInitialise(&config, "1.3.0");
    }
    ZEL_Error Join(uint16_t n) {
        TokenSpec spec;
        spec.guid.instance_id = n;
        uint16_t id = 0;
        return client->RunJoinRoom(TokenText(spec).c_str(), 70 + n, "Racer", 0, &id);
    }

    std::unique_ptr<ZEL_client> client;

private:
    platform::VirtualSoundCard card_;
    platform::SoundSystem* previous_ = nullptr;
    FacadeEngines facade_;
};

TEST_F(RealEngines, TwoShutdownsWithARoomJoined) {
    const zeltest::Watchdog watchdog("two shutdowns of real engines");
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Initialise(), ZEL_NO_ERROR);
        ASSERT_EQ(Join(1), ZEL_NO_ERROR);
        ASSERT_NE(GlobalDeviceManager(), nullptr);
        const std::multiset<ZEL_Error> answers = FromTwoThreadsAtOnce([&] { return client->RunShutdown(); });
        EXPECT_EQ(answers.count(ZEL_NO_ERROR), 1u);
        EXPECT_EQ(answers.count(ZEL_SHUTDOWN_IN_PROGRESS) + answers.count(ZEL_NO_EFFECT), 1u);
        EXPECT_EQ(GlobalDeviceManager(), nullptr);
        EXPECT_EQ(GlobalTickManager(), nullptr);
    }
}

// One thread initialises, joins and shuts down over and over while another shuts down over and over: every
// answer is one that the order of the two allows, and the client works normally afterwards.
TEST_F(RealEngines, InitialiseAndShutdownBesideAnotherShutdown) {
    const zeltest::Watchdog watchdog("initialise and shutdown beside another shutdown");
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    const auto allowed = [&](ZEL_Error answer, std::initializer_list<ZEL_Error> codes) {
        for (ZEL_Error code : codes) {
            if (answer == code) return;
        }
        ++unexpected;
    };
    std::thread other([&] {
        // Paced so that the other thread's rooms get joined and stand when a shutdown comes.
        for (unsigned pause = 0; !done.load(); pause = (pause + 7) % 40) {
            allowed(client->RunShutdown(), {ZEL_NO_ERROR, ZEL_SHUTDOWN_IN_PROGRESS, ZEL_NO_EFFECT});
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    });
    // Until ten rooms have been joined between an initialisation and a shutdown of this thread's own.
    for (int joined = 0; joined < 10;) {
        const ZEL_Error initialised = Initialise();
        allowed(initialised, {ZEL_NO_ERROR, ZEL_SHUTDOWN_IN_PROGRESS});
        if (initialised == ZEL_NO_ERROR) {
            const ZEL_Error join = Join(1);
            allowed(join, {ZEL_NO_ERROR, ZEL_NOT_INITIALISED});
            joined += join == ZEL_NO_ERROR;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        allowed(client->RunShutdown(), {ZEL_NO_ERROR, ZEL_SHUTDOWN_IN_PROGRESS, ZEL_NO_EFFECT});
    }
    done = true;
    other.join();
    EXPECT_EQ(unexpected.load(), 0);

    client->RunShutdown();
    EXPECT_EQ(GlobalDeviceManager(), nullptr);
    ASSERT_EQ(Initialise(), ZEL_NO_ERROR);
    EXPECT_EQ(Join(2), ZEL_NO_ERROR);
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_ERROR);
    EXPECT_EQ(GlobalDeviceManager(), nullptr);
}

}  // namespace
}  // namespace clienttest
