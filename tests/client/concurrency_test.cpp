// Game threads calling into rooms while the worker runs its passes, a room fails and engines raise their
// events: every answer is one the room's state allows, and the game's event flag is shared by the worker and
// the callbacks call.

#include "tests/client/client_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace clienttest {
namespace {

using Concurrency = ClientTest;

TEST_F(Concurrency, GameThreadsCallRoomsWhileTheWorkerRunsAndARoomFails) {
    InitialiseOnFreePort();
    std::vector<uint16_t> ids;
    for (uint16_t n = 1; n <= 3; ++n) ids.push_back(JoinNumbered(n));
    ASSERT_EQ(ids.size(), 3u);
    const uint16_t failing = ids.back();

    std::atomic<int> unexpected{0};
    std::atomic<int> failedAnswers{0};
    auto check = [&](ZEL_Error answer, uint16_t id) {
        if (answer == ZEL_ROOM_FAILED && id == failing) {
            ++failedAnswers;
        } else if (answer != ZEL_NO_ERROR) {
            ++unexpected;
        }
    };
    std::vector<std::thread> games;
    for (int g = 0; g < 3; ++g) {
        games.emplace_back([&, g] {
            for (int round = 0; round < 200; ++round) {
                const uint16_t id = ids[static_cast<size_t>(round + g) % ids.size()];
                check(client->SetRoomPosition(id, round, g, 0, 10, 0, 0), id);
                ZEL_RoomStats stats{};
                check(client->GetRoomStats(id, &stats), id);
                check(round % 2 == 0 ? client->MuteMyself(id) : client->UnMuteMyself(id), id);
                ZEL_OutputDeviceInfo device{};
                const ZEL_Error current = client->GetCurrentDevices(id, &device, nullptr);
                if (current != ZEL_NO_ERROR && current != ZEL_ROOM_FAILED) ++unexpected;
                if (client->DoCallbacks() != ZEL_NO_ERROR) ++unexpected;
            }
        });
    }
    // Meanwhile a room fails and another's engine raises its event for the worker to see.
    UnderRoomLock(failing, [](WendRoom& room) { return room.room_state = ROOM_STATE_FAILED; });
    Exclusive([&] { Engine(ids.front())->event.Set(); });
    for (auto& game : games) game.join();

    EXPECT_EQ(unexpected, 0);
    EXPECT_GT(failedAnswers, 0);
    // The callbacks call took the engine's event with the flag; a new one reaches the game again.
    Exclusive([&] { Engine(ids.front())->event.Set(); });
    ASSERT_TRUE(zeltest::WaitFor([&] { return client->CallbacksAnnounced(); }));
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
}

// The echo, log-size and audio-logging settings are written by calls that hold one unit each, so game threads
// write them at once, while joins read them for new rooms.
TEST_F(Concurrency, GameThreadsChangeTheSettingsWhileRoomsAreJoined) {
    InitialiseOnFreePort();
    std::atomic<int> unexpected{0};
    const auto expectZero = [&](ZEL_Error answer) {
        if (answer != ZEL_NO_ERROR) ++unexpected;
    };
    std::vector<std::thread> games;
    for (int g = 0; g < 2; ++g) {
        games.emplace_back([&, g] {
            for (int round = 0; round < 300; ++round) {
                const bool on = (round + g) % 2 == 0;
                expectZero(on ? client->EnableEchoReduction() : client->DisableEchoReduction());
                expectZero(on ? client->EnableAudioLogging() : client->DisableAudioLogging());
                expectZero(client->SetLoggingLines(static_cast<uint32_t>(100 + round)));
            }
        });
    }
    for (uint16_t n = 1; n <= 20; ++n) {
        const uint16_t id = JoinNumbered(n);
        if (n % 2 == 0) expectZero(client->RunLeaveRoom(id));
    }
    for (auto& game : games) game.join();
    EXPECT_EQ(unexpected, 0);

    // Once the threads are done, the last word holds for the rooms that exist and those joined after.
    ASSERT_EQ(client->DisableEchoReduction(), ZEL_NO_ERROR);
    ASSERT_EQ(client->EnableAudioLogging(), ZEL_NO_ERROR);
    ASSERT_EQ(client->SetLoggingLines(77), ZEL_NO_ERROR);
    const uint16_t late = JoinNumbered(99);
    EXPECT_FALSE(Engine(late)->echo);
    EXPECT_TRUE(Engine(late)->audioLogging);
    EXPECT_EQ(Engine(late)->loggingLines, 77);
}

// The client's holds as fixtures take them: one unit with the client mutex (the worker's hold) lets one-unit
// calls of game threads through and keeps the worker's passes and every-unit calls out; every unit keeps
// one-unit calls out too.
TEST_F(Concurrency, ClientHoldsKeepOutWhatTheLockOrderSays) {
    InitialiseOnFreePort();
    const uint16_t id = JoinNumbered(1);
    const uint16_t leaving = JoinNumbered(2);
    constexpr auto kStillWaiting = std::chrono::milliseconds(200);
    std::future<ZEL_Error> mute;
    std::future<ZEL_Error> leave;
    {
        ClientHold asTheWorker = client->HoldClient(false);
        mute = std::async(std::launch::async, [&] { return client->MuteMyself(id); });
        ASSERT_EQ(mute.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(mute.get(), ZEL_NO_ERROR);
        Engine(id)->event.Set();
        leave = std::async(std::launch::async, [&] { return client->RunLeaveRoom(leaving); });
        EXPECT_EQ(leave.wait_for(kStillWaiting), std::future_status::timeout);
        EXPECT_FALSE(client->CallbacksAnnounced());
    }
    EXPECT_EQ(leave.get(), ZEL_NO_ERROR);
    EXPECT_TRUE(zeltest::WaitFor([&] { return client->CallbacksAnnounced(); }));

    ClientHold asAJoin = client->HoldClient(true);
    mute = std::async(std::launch::async, [&] { return client->UnMuteMyself(id); });
    EXPECT_EQ(mute.wait_for(kStillWaiting), std::future_status::timeout);
    asAJoin.Release();
    EXPECT_EQ(mute.get(), ZEL_NO_ERROR);
    EXPECT_EQ(client->Rooms().rooms, 1u);
}

}  // namespace
}  // namespace clienttest
