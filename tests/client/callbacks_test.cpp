// The game's callbacks run inside DoCallbacks with none of the client's locks held: a callback may call any
// function, also while another game thread is inside one that takes every unit.

#include "client/result_codes.h"
#include "tests/client/client_fixture.h"
#include "tests/support/watchdog.h"

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace clienttest {
namespace {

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

// Completions of several rooms all reach the game, each once, after the locks are let go: the callback of
// the first room leaves the second, whose completion was taken before and still arrives.
TEST_F(Callbacks, CompletionsTakenFromEveryRoomArriveOnceEach) {
    const zeltest::Watchdog watchdog("a callback leaving another room");
    const uint16_t first = JoinNumbered(1);
    const uint16_t second = JoinNumbered(2);
    struct Seen {
        ZEL_client* client;
        uint16_t leave;
        std::vector<ZEL_Error> results;
    } seen{client.get(), second, {}};
    const auto leaveOther = [](ZEL_Error result, void* user) {
        auto* self = static_cast<Seen*>(user);
        self->results.push_back(result);
        if (self->leave != 0) {
            EXPECT_EQ(self->client->RunLeaveRoom(self->leave), ZEL_NO_ERROR);
            self->leave = 0;
        }
    };
    ASSERT_EQ(client->StartRoomAudioOutputTest(first, leaveOther, &seen), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioInputTest_Play(second, leaveOther, &seen), ZEL_NO_ERROR);
    Exclusive([&] {
        Engine(first)->CompleteTest(ICE_NO_ERROR);
        Engine(second)->CompleteTest(ICE_AUDIO_TEST_INTERRUPTED);
    });
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(seen.results, (std::vector<ZEL_Error>{ZEL_NO_ERROR, 35}));
    EXPECT_EQ(client->Rooms().rooms, 1u);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(seen.results.size(), 2u);
}

}  // namespace
}  // namespace clienttest
