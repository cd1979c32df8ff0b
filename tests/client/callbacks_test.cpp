// The game's callbacks run inside DoCallbacks with none of the client's locks held: a callback may call any
// function, also while another game thread is inside one that takes every unit. No callback of a room runs
// once a leave or a shutdown of that room has returned.

#include "client/result_codes.h"
#include "client/test_callback_gate.h"
#include "tests/client/client_fixture.h"
#include "tests/support/watchdog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace clienttest {
namespace {

constexpr auto kWaitingStill = std::chrono::milliseconds(100);

class Callbacks : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        InitialiseOnFreePort();
    }

    // Runs `inCallback` as the game's callback of a finished speaker test on the room, inside DoCallbacks.
    void RunInCallback(uint16_t room, std::function<void()> inCallback) {
        struct Call {
            std::function<void()> body;
            int runs = 0;
        } call{std::move(inCallback)};
        const auto trampoline = [](ZEL_Error, void* user) {
            auto* self = static_cast<Call*>(user);
            ++self->runs;
            self->body();
        };
        ASSERT_EQ(client->StartRoomAudioOutputTest(room, trampoline, &call), ZEL_NO_ERROR);
        Exclusive([&] { Engine(room)->CompleteTest(ICE_NO_ERROR); });
        EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
        EXPECT_EQ(call.runs, 1);
    }

public:
    static ZEL_DeviceGUID AnyDevice() {
        ZEL_DeviceGUID device{};
        std::memcpy(device.bytes, "INUL", 4);
        return device;
    }
};

// What a second game thread does that takes every unit, and what it answers.
struct EveryUnitCall {
    const char* label;
    std::function<ZEL_Error(ZEL_client&, uint16_t other)> call;
};

TEST_F(Callbacks, ACallbackCallsInWhileAnotherThreadTakesEveryUnit) {
    const zeltest::Watchdog watchdog("a callback calling in beside a call that takes every unit");
    const std::vector<EveryUnitCall> calls = {
        {"join", [](ZEL_client& c, uint16_t) {
             TokenSpec spec;
             spec.guid.instance_id = 50;
             uint16_t id = 0;
             return c.RunJoinRoom(TokenText(spec).c_str(), 5, "Other", 0, &id);
         }},
        {"leave", [](ZEL_client& c, uint16_t other) { return c.RunLeaveRoom(other); }},
        {"input device", [](ZEL_client& c, uint16_t) { return c.ConfigureAudioInput(Callbacks::AnyDevice(), 0); }},
        {"state dump", [](ZEL_client& c, uint16_t) {
             ZEL_StateDump* dump = nullptr;
             const ZEL_Error answer = c.CreateStateDump(&dump);
             if (dump != nullptr) ZEL_client::DeleteStateDump(dump);
             return answer;
         }},
    };
    const uint16_t room = JoinNumbered(1);
    uint16_t n = 2;
    for (const EveryUnitCall& each : calls) {
        SCOPED_TRACE(each.label);
        const uint16_t other = JoinNumbered(n++);
        std::future<ZEL_Error> second;
        ZEL_Error ownCall = -1;
        RunInCallback(room, [&] {
            second = std::async(std::launch::async, [&] { return each.call(*client, other); });
            // Had this thread kept its unit, the other call would now wait for it, holding the semaphore's
            // gate, and the call below would wait at the gate.
            second.wait_for(std::chrono::seconds(2));
            ownCall = client->MuteMyself(room);
        });
        EXPECT_EQ(second.get(), ZEL_NO_ERROR);
        EXPECT_EQ(ownCall, ZEL_NO_ERROR);
    }
}

TEST_F(Callbacks, ACallbackMayCallTheFunctionsThatTakeEveryUnit) {
    const zeltest::Watchdog watchdog("a callback calling the functions that take every unit");
    const uint16_t room = JoinNumbered(1);
    const uint16_t leaving = JoinNumbered(2);
    std::vector<std::pair<std::string, ZEL_Error>> answers;
    RunInCallback(room, [&] {
        uint16_t joined = 0;
        TokenSpec spec;
        spec.guid.instance_id = 3;
        answers.emplace_back("join", client->RunJoinRoom(TokenText(spec).c_str(), 5, "Third", 0, &joined));
        answers.emplace_back("leave another room", client->RunLeaveRoom(leaving));
        answers.emplace_back("input device", client->ConfigureAudioInput(AnyDevice(), 0));
        ZEL_StateDump* dump = nullptr;
        answers.emplace_back("state dump", client->CreateStateDump(&dump));
        ZEL_client::DeleteStateDump(dump);
        // The callback's own room, then everything.
        answers.emplace_back("leave its own room", client->RunLeaveRoom(room));
        answers.emplace_back("shut down", client->RunShutdown());
    });
    const std::vector<std::pair<std::string, ZEL_Error>> expected = {
        {"join", ZEL_NO_ERROR},       {"leave another room", ZEL_NO_ERROR}, {"input device", ZEL_NO_ERROR},
        {"state dump", ZEL_NO_ERROR}, {"leave its own room", ZEL_NO_ERROR}, {"shut down", ZEL_NO_ERROR},
    };
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(client->Lifecycle().state, ZEL_client::kNotInitialised);
    EXPECT_EQ(client->Rooms().rooms, 0u);
}

// Completions of several rooms reach the game each once, after the locks are let go.
TEST_F(Callbacks, CompletionsOfEveryRoomArriveOnceEach) {
    const uint16_t first = JoinNumbered(1);
    const uint16_t second = JoinNumbered(2);
    std::vector<ZEL_Error> results;
    const auto record = [](ZEL_Error result, void* user) { static_cast<std::vector<ZEL_Error>*>(user)->push_back(result); };
    ASSERT_EQ(client->StartRoomAudioOutputTest(first, record, &results), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioInputTest_Play(second, record, &results), ZEL_NO_ERROR);
    Exclusive([&] {
        Engine(first)->CompleteTest(ICE_NO_ERROR);
        Engine(second)->CompleteTest(ICE_AUDIO_TEST_INTERRUPTED);
    });
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(results, (std::vector<ZEL_Error>{ZEL_NO_ERROR, 35}));
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(results.size(), 2u);
}

// What the first room's callback does to the second room, whose completion was taken in the same
// ZEL_DoCallbacks; the first callback checks the answer itself.
struct EndOfTheOther {
    const char* label;
    std::function<void(ZEL_client&, uint16_t other)> inFirstCallback;
};

// Once a leave or a shutdown has returned, no callback of the room it left is called, whichever thread left
// it, and even when a new room has taken the left room's id.
TEST_F(Callbacks, NoCallbackOfARoomRunsAfterItsLeaveReturned) {
    const zeltest::Watchdog watchdog("a callback ending another room");
    const std::vector<EndOfTheOther> ways = {
        {"shut down", [](ZEL_client& c, uint16_t) { EXPECT_EQ(c.RunShutdown(), ZEL_NO_ERROR); }},
        {"leave", [](ZEL_client& c, uint16_t other) { EXPECT_EQ(c.RunLeaveRoom(other), ZEL_NO_ERROR); }},
        {"another thread leaves",
         [](ZEL_client& c, uint16_t other) {
             EXPECT_EQ(std::async(std::launch::async, [&] { return c.RunLeaveRoom(other); }).get(), ZEL_NO_ERROR);
         }},
        {"leave, and a new room takes the id",
         [](ZEL_client& c, uint16_t other) {
             EXPECT_EQ(c.RunLeaveRoom(other), ZEL_NO_ERROR);
             TokenSpec spec;
             spec.guid.instance_id = 99;
             uint16_t id = 0;
             EXPECT_EQ(c.RunJoinRoom(TokenText(spec).c_str(), 77, "Player", 0, &id), ZEL_NO_ERROR);
             EXPECT_EQ(id, other);
         }},
    };
    for (const EndOfTheOther& way : ways) {
        SCOPED_TRACE(way.label);
        if (client->Lifecycle().state != ZEL_client::kInitialised) InitialiseOnFreePort();
        const uint16_t first = JoinNumbered(1);
        const uint16_t second = JoinNumbered(2);
        struct Seen {
            ZEL_client* client;
            const EndOfTheOther* way;
            uint16_t other;
            std::vector<std::string> calls;
        } seen{client.get(), &way, second, {}};
        const auto firstCallback = [](ZEL_Error, void* user) {
            auto* self = static_cast<Seen*>(user);
            self->calls.push_back("first");
            self->way->inFirstCallback(*self->client, self->other);
        };
        const auto secondCallback = [](ZEL_Error, void* user) { static_cast<Seen*>(user)->calls.push_back("second"); };
        ASSERT_EQ(client->StartRoomAudioOutputTest(first, firstCallback, &seen), ZEL_NO_ERROR);
        ASSERT_EQ(client->StartRoomAudioOutputTest(second, secondCallback, &seen), ZEL_NO_ERROR);
        // Both tests stopped, so both completions wait in their engines.
        Exclusive([&] {
            Engine(first)->CompleteTest(ICE_AUDIO_TEST_INTERRUPTED);
            Engine(second)->CompleteTest(ICE_AUDIO_TEST_INTERRUPTED);
        });
        EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
        EXPECT_EQ(seen.calls, std::vector<std::string>{"first"});
        if (client->Lifecycle().state == ZEL_client::kInitialised) {
            EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
            EXPECT_EQ(seen.calls, std::vector<std::string>{"first"});
            client->RunLeaveRoom(first);
            client->RunLeaveRoom(second);
        }
    }
}

// A leave from another thread while the room's callback runs on a ZEL_DoCallbacks thread returns only after
// that callback has ended, so the game may free what the callback uses as soon as the leave returns.
TEST_F(Callbacks, ALeaveFromAnotherThreadWaitsForTheRoomsRunningCallback) {
    const zeltest::Watchdog watchdog("a leave beside its room's running callback");
    const uint16_t room = JoinNumbered(1);
    struct Running {
        std::promise<void> started;
        std::atomic<bool> ended{false};
    } running;
    const auto callback = [](ZEL_Error, void* user) {
        auto* self = static_cast<Running*>(user);
        self->started.set_value();
        // Time for the other thread's leave to get in; had it not waited, it would return meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        self->ended = true;
    };
    ASSERT_EQ(client->StartRoomAudioOutputTest(room, callback, &running), ZEL_NO_ERROR);
    Exclusive([&] { Engine(room)->CompleteTest(ICE_AUDIO_TEST_INTERRUPTED); });
    auto doCallbacks = std::async(std::launch::async, [&] { return client->DoCallbacks(); });
    running.started.get_future().wait();
    EXPECT_EQ(client->RunLeaveRoom(room), ZEL_NO_ERROR);
    EXPECT_TRUE(running.ended.load());
    EXPECT_EQ(doCallbacks.get(), ZEL_NO_ERROR);
}

// The gate alone: a callback of a closed room does not start; a wait skips this thread's own callbacks and
// those of a thread that waits for this one, and otherwise lasts until the callbacks end.
TEST(TestCallbackGates, ClosedRoomsStartNothingAndWaitsEndWithTheirCallbacks) {
    const zeltest::Watchdog watchdog("waits at the callback gate");
    TestCallbackGate gate;
    const TestCallbackGate::RoomKey a = gate.Open();
    const TestCallbackGate::RoomKey b = gate.Open();
    EXPECT_NE(a, b);
    {
        const TestCallbackGate::Call own(gate, a);
        ASSERT_TRUE(own.admitted());
        gate.Close(a);
        EXPECT_FALSE(TestCallbackGate::Call(gate, a).admitted());
        gate.WaitUntilEnded({a});  // its own callback: no wait
    }
    // Two threads, each inside a callback of one room, each leaving the other's room.
    std::promise<void> bothInside[2];
    std::shared_future<void> inside[2] = {bothInside[0].get_future().share(), bothInside[1].get_future().share()};
    const auto leaveTheOther = [&](TestCallbackGate::RoomKey mine, TestCallbackGate::RoomKey theirs, int me) {
        const TestCallbackGate::Call call(gate, mine);
        EXPECT_TRUE(call.admitted());
        bothInside[me].set_value();
        inside[1 - me].wait();
        gate.Close(theirs);
        gate.WaitUntilEnded({theirs});
    };
    const TestCallbackGate::RoomKey c = gate.Open();
    auto one = std::async(std::launch::async, leaveTheOther, b, c, 0);
    auto two = std::async(std::launch::async, leaveTheOther, c, b, 1);
    one.get();
    two.get();
    // A wait lasts while another thread's callback of the room runs.
    const TestCallbackGate::RoomKey d = gate.Open();
    std::promise<void> started;
    std::promise<void> finish;
    std::atomic<bool> ended{false};
    auto callback = std::async(std::launch::async, [&] {
        const TestCallbackGate::Call call(gate, d);
        started.set_value();
        finish.get_future().wait();
        ended = true;
    });
    started.get_future().wait();
    gate.Close(d);
    auto waiter = std::async(std::launch::async, [&] {
        gate.WaitUntilEnded({d});
        return ended.load();
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    finish.set_value();
    EXPECT_TRUE(waiter.get());
    callback.get();
}

// A thread that begins the process's exit inside its callbacks never returns from them: a wait no longer waits
// for them, and is woken when they were all it waited for, while other threads' callbacks are still waited for.
TEST(TestCallbackGates, TheCallbacksOfAThreadThatExitsAreNotWaitedFor) {
    const zeltest::Watchdog watchdog("waits beside a thread that exits");
    for (const bool exitFirst : {true, false}) {
        SCOPED_TRACE(exitFirst ? "the exit comes first" : "the other callback ends first");
        TestCallbackGate gate;
        const TestCallbackGate::RoomKey room = gate.Open();
        const TestCallbackGate::RoomKey other = gate.Open();
        std::promise<void> exitingInside, otherInside, exitNow, exitBegun, otherEnds, release;
        // Inside a callback of each room, the inner one run by the outer's ZEL_DoCallbacks.
        auto exiting = std::async(std::launch::async, [&] {
            const TestCallbackGate::Call outer(gate, room);
            const TestCallbackGate::Call inner(gate, other);
            exitingInside.set_value();
            exitNow.get_future().wait();
            gate.ThreadExits();
            exitBegun.set_value();
            release.get_future().wait();  // stands for the exit that never returns
        });
        auto running = std::async(std::launch::async, [&] {
            const TestCallbackGate::Call call(gate, room);
            otherInside.set_value();
            otherEnds.get_future().wait();
        });
        exitingInside.get_future().wait();
        otherInside.get_future().wait();
        gate.Close(room);
        gate.Close(other);
        auto waiter = std::async(std::launch::async, [&] { gate.WaitUntilEnded({room, other}); });
        EXPECT_EQ(waiter.wait_for(kWaitingStill), std::future_status::timeout);
        if (exitFirst) {
            exitNow.set_value();
            exitBegun.get_future().wait();
            EXPECT_EQ(waiter.wait_for(kWaitingStill), std::future_status::timeout);
            otherEnds.set_value();
            running.get();
        } else {
            otherEnds.set_value();
            running.get();
            EXPECT_EQ(waiter.wait_for(kWaitingStill), std::future_status::timeout);
            exitNow.set_value();
        }
        // Returns while the exiting thread is still inside both callbacks.
        waiter.get();
        release.set_value();
        exiting.get();
    }
}

}  // namespace
}  // namespace clienttest
