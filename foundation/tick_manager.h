#pragma once
// Timed callbacks and deferred calls, run by the autoticker thread or by whoever calls Tick.
//
// A callback is registered under the key (callback, rock) with an interval in milliseconds. Each pass runs
// every callback that is due, at most once, and makes it due again at the pass start plus its interval, so
// lateness is never made up. Deferred calls run on the ticking thread at the start of its next pass, after
// any callback that was running has returned: an owner deletes objects whose ticks may still be running
// through them.
//
// Time is the millisecond tick of the clock seam (platform/clock.h) widened by sign extension, so a test can
// step it; the autoticker's sleeps take real time.

#include "foundation/logger.h"
#include "foundation/resource_lock.h"
#include "foundation/thread.h"
#include "platform/event.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Called with the rock it was registered with; its result is ignored.
using TickCallback = int32_t (*)(void* rock);
// A deferred call, run once with its argument.
using DeferredFunction = void (*)(void* argument);

class TickManager {
public:
    static constexpr int32_t kAutotickerPriority = 5;  // time critical
    static constexpr uint32_t kMaxSleepMs = 1000;
    static constexpr uint32_t kIdleSleepMs = 200;

    TickManager();
    // Stops and joins the autoticker, then runs the deferred calls still waiting (so what they delete is not
    // leaked) and deletes every registration.
    ~TickManager();
    TickManager(const TickManager&) = delete;
    TickManager& operator=(const TickManager&) = delete;

    // Registers (callback, rock), or changes its interval when registered already; either way it is due at
    // the next pass. 1 for a null callback, else 0.
    int32_t Register(TickCallback callback, void* rock, uint32_t intervalMs);
    // Does not wait for a run of the callback in progress on the ticking thread. 1 when the callback is null
    // or the pair is not registered, else 0.
    int32_t Unregister(TickCallback callback, void* rock);
    // Turns the autoticker on for good; its thread starts now if something is registered, else with the
    // next registration.
    void EnableAutoticker();
    // One pass on the calling thread: -1 while the autoticker is enabled, else as DoTick.
    int64_t Tick();
    void AddDeferredCall(DeferredFunction function, void* argument);

    // The tick manager's own logger (WARNING, no sinks): its lines reach nothing unless a sink is added.
    Logger* GetLogger() { return logger_.get(); }

private:
    struct TickEntry {
        uint32_t interval;
        TickCallback callback;
        void* rock;
        uint64_t due;
    };
    using Key = std::pair<uintptr_t, uintptr_t>;  // callback, rock
    struct ByAddress {
        bool operator()(const TickEntry* a, const TickEntry* b) const {
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        }
    };

    static Key KeyOf(TickCallback callback, void* rock) {
        return {reinterpret_cast<uintptr_t>(callback), reinterpret_cast<uintptr_t>(rock)};
    }
    static uint64_t Now();
    static void AutotickerProc(ThreadImpl* thread);

    // -1 when nothing is registered, 0 when something is due, else the ms until the earliest due time (at
    // most 1000).
    int32_t DoTick();
    void StartAutoticker();
    // Called with the lock held once; releases it while the calls run.
    void RunDeferredCalls();
    void remove_from_tickqueue(TickEntry* entry);
    void add_to_tickqueue(TickEntry* entry, uint64_t base);

    uint64_t lastPassTime_ = 0;
    std::unique_ptr<Logger> logger_;
    ResourceLockImpl lock_;
    std::map<uint64_t, std::set<TickEntry*, ByAddress>> timeQueue_;
    std::map<Key, std::unique_ptr<TickEntry>> registrations_;  // owns the entries
    std::vector<std::pair<DeferredFunction, void*>> deferredCalls_;
    bool autotickEnabled_ = false;
    std::unique_ptr<ThreadImpl> autoticker_;
    // Set at destruction so the autoticker leaves its sleep at once.
    platform::Event stopWake_{platform::ResetMode::Manual};
};
