#pragma once
// A fake device ticked on a lane's thread while the test's thread destroys its definition and makes it again.

#include "audio/devices/device_types.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace zeltest {

// Calls tick() every 10 ms of the test clock (the clock moved first) on a thread of its own, as a lane does, while
// this thread removes the definition 400 ms in and adds it again goneMs of that clock later. The thread stops
// 400 ms after a tick found the device back. tick returns that tick's record, with its `ms` and `result`.
template <class Record, class Tick>
std::vector<Record> TickThroughAGap(FakeRegistry& registry, SteppedClock& clock, const DeviceGUID& guid,
                                    uint32_t goneMs, Tick tick) {
    constexpr uint32_t kTickMs = 10;
    constexpr uint32_t kPlayMs = 400;  // before the destroy and after the remake
    std::atomic<bool> back{false};
    std::atomic<bool> timedOut{false};
    std::vector<Record> ticks;
    std::thread laneThread([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint32_t backAt = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            clock.clock.AdvanceMs(kTickMs);
            ticks.push_back(tick());
            const Record& last = ticks.back();
            if (back.load() && last.result == kDeviceOk && backAt == 0) backAt = last.ms;
            if (backAt != 0 && last.ms - backAt >= kPlayMs) return;
            // Leaves the test's thread its turns without tying the two together.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        timedOut = true;
    });
    const uint32_t startMs = clock.clock.TickMs();
    const auto waitUntil = [&](uint32_t ms) {
        while (clock.clock.TickMs() - startMs < ms && !timedOut.load()) std::this_thread::yield();
    };
    waitUntil(kPlayMs);
    registry.Remove(guid);
    const uint32_t removedAt = clock.clock.TickMs() - startMs;
    waitUntil(removedAt + goneMs);
    registry.Add(guid);
    back = true;
    laneThread.join();
    EXPECT_FALSE(timedOut.load()) << "the lane's thread never saw the device back for long enough";
    return ticks;
}

// The first tick that found the definition gone and the first that found it back; found is false when the ticks
// show no such gap.
struct DefinitionGap {
    size_t gone = 0;
    size_t back = 0;
    bool found = false;
};

template <class Record>
DefinitionGap FindGap(const std::vector<Record>& ticks) {
    DefinitionGap gap;
    while (gap.gone < ticks.size() && ticks[gap.gone].result != kDeviceRemoved) ++gap.gone;
    gap.back = gap.gone;
    while (gap.back < ticks.size() && ticks[gap.back].result == kDeviceRemoved) ++gap.back;
    gap.found = gap.gone > 0 && gap.back < ticks.size();
    return gap;
}

}  // namespace zeltest
