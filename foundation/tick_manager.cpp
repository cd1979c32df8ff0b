#include "foundation/tick_manager.h"

#include "foundation/clock_time.h"
#include "foundation/null_trace.h"
#include "platform/clock.h"

#include <limits>

namespace {

constexpr const char* kTag = "TickManager";
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

void* AsPointer(TickCallback callback) { return reinterpret_cast<void*>(callback); }

}  // namespace

TickManager::TickManager() : logger_(std::make_unique<Logger>(WARNING, nullptr, false, nullptr, nullptr, true)) {}

TickManager::~TickManager() {
    logger_->Debug(kTag, "Destruction");
    if (autoticker_) {
        autoticker_->RequestStop();
        stopWake_.Set();
        autoticker_->Join();
        autoticker_.reset();
        logger_->Debug(kTag, "autoticker destroyed");
    }
    // Nothing ticks any more: what the waiting calls were to delete is deleted now rather than leaked.
    ScopedLock hold(&lock_);
    RunDeferredCalls();
    timeQueue_.clear();
    registrations_.clear();
}

uint64_t TickManager::Now() { return static_cast<uint64_t>(GetTickMs64()); }

int32_t TickManager::Register(TickCallback callback, void* rock, uint32_t intervalMs) {
    if (!callback) return 1;
    ScopedLock hold(&lock_);
    logger_->Debug(kTag, "#__FUNCTION__ %u, %p, %p", static_cast<unsigned>(intervalMs), AsPointer(callback), rock);
    auto& slot = registrations_[KeyOf(callback, rock)];
    if (!slot) {
        slot = std::make_unique<TickEntry>(TickEntry{intervalMs, callback, rock, 0});
    } else {
        remove_from_tickqueue(slot.get());
        slot->interval = intervalMs;
    }
    // Base 0 puts the due time long in the past: the entry runs at the next pass.
    add_to_tickqueue(slot.get(), 0);
    StartAutoticker();
    return 0;
}

int32_t TickManager::Unregister(TickCallback callback, void* rock) {
    if (!callback) return 1;
    ScopedLock hold(&lock_);
    logger_->Debug(kTag, "#__FUNCTION__ %p, %p", AsPointer(callback), rock);
    const auto found = registrations_.find(KeyOf(callback, rock));
    if (found == registrations_.end()) return 1;
    remove_from_tickqueue(found->second.get());
    registrations_.erase(found);
    return 0;
}

void TickManager::EnableAutoticker() {
    ScopedLock hold(&lock_);
    logger_->Debug(kTag, "#__FUNCTION__");
    autotickEnabled_ = true;
    if (!timeQueue_.empty()) StartAutoticker();
}

void TickManager::StartAutoticker() {
    ScopedLock hold(&lock_);
    logger_->Debug(kTag, "#__FUNCTION__");
    if (!autotickEnabled_ || autoticker_) return;
    auto thread = std::make_unique<ThreadImpl>(&TickManager::AutotickerProc, logger_.get());
    // A refused thread is not kept, so the next registration tries again.
    if (!thread->Start(this)) return;
    thread->SetPriority(kAutotickerPriority);
    autoticker_ = std::move(thread);
}

int64_t TickManager::Tick() {
    {
        ScopedLock hold(&lock_);
        logger_->Debug(kTag, "#__FUNCTION__");
        if (autotickEnabled_) return -1;
    }
    return DoTick();
}

void TickManager::AddDeferredCall(DeferredFunction function, void* argument) {
    ScopedLock hold(&lock_);
    deferredCalls_.emplace_back(function, argument);
}

void TickManager::RunDeferredCalls() {
    // A deferred call may add further calls; they run in this round too, in the order added. Like the
    // callbacks, the calls run without the lock: what they delete takes its own locks, which game threads
    // hold while they register ticks.
    while (!deferredCalls_.empty()) {
        std::vector<std::pair<DeferredFunction, void*>> batch;
        batch.swap(deferredCalls_);
        lock_.Unlock();
        for (const auto& [function, argument] : batch) {
            if (function) function(argument);
        }
        lock_.Lock();
    }
}

void TickManager::remove_from_tickqueue(TickEntry* entry) {
    const auto slot = timeQueue_.find(entry->due);
    if (slot == timeQueue_.end()) return;
    slot->second.erase(entry);
    if (slot->second.empty()) timeQueue_.erase(slot);
}

void TickManager::add_to_tickqueue(TickEntry* entry, uint64_t base) {
    if (base == kNever) base = 0;
    entry->due = base > kNever - entry->interval ? kNever : base + entry->interval;
    NullTrace("#__FUNCTION__ %p %llu", static_cast<void*>(entry), static_cast<unsigned long long>(entry->due));
    timeQueue_[entry->due].insert(entry);
}

int32_t TickManager::DoTick() {
    ScopedLock hold(&lock_);
    const uint64_t now = Now();
    logger_->Debug(kTag, "now is %llu", static_cast<unsigned long long>(now));

    if (now < lastPassTime_) {
        // The timer wrapped: every registration becomes due in this pass.
        timeQueue_.clear();
        for (auto& [key, entry] : registrations_) {
            entry->due = now;
            timeQueue_[now].insert(entry.get());
            logger_->Warning(kTag, "Time ran backwards, ticking everything");
        }
    }

    RunDeferredCalls();

    // Keys that ran in this pass: an entry that is due again at once (interval 0, or a due time that
    // saturated) waits for the next pass instead of running here for ever.
    std::set<Key> ran;
    for (;;) {
        TickEntry* next = nullptr;
        for (auto slot = timeQueue_.begin(); slot != timeQueue_.end() && slot->first <= now;) {
            if (slot->second.empty()) {
                logger_->Warning(kTag, "remove_from_tickqueue didn't remove a time entry");
                slot = timeQueue_.erase(slot);
                continue;
            }
            for (TickEntry* entry : slot->second) {
                if (!ran.count(KeyOf(entry->callback, entry->rock))) {
                    next = entry;
                    break;
                }
            }
            if (next) break;
            ++slot;
        }
        if (!next) break;

        const TickCallback callback = next->callback;
        void* const rock = next->rock;
        const Key key = KeyOf(callback, rock);
        ran.insert(key);
        logger_->Debug(kTag, "ticking function %p, rock is %p", AsPointer(callback), rock);
        lock_.Unlock();
        callback(rock);
        lock_.Lock();
        RunDeferredCalls();

        // The callback, or another thread, may have unregistered the pair, or replaced its entry.
        const auto found = registrations_.find(key);
        if (found == registrations_.end()) continue;
        TickEntry* entry = found->second.get();
        remove_from_tickqueue(entry);
        add_to_tickqueue(entry, now);
        logger_->Debug(kTag, "#__FUNCTION__ %p", static_cast<void*>(entry));
    }

    lastPassTime_ = now;

    const uint64_t after = Now();
    if (timeQueue_.empty()) {
        logger_->Debug(kTag, "has no registered ticks");
        return -1;
    }
    const uint64_t earliest = timeQueue_.begin()->first;
    if (earliest < after) return 0;
    const uint64_t wait = earliest - after;
    const int32_t result = wait > kMaxSleepMs ? static_cast<int32_t>(kMaxSleepMs) : static_cast<int32_t>(wait);
    logger_->Debug(kTag, "needs calling in %ums", static_cast<unsigned>(result));
    return result;
}

void TickManager::AutotickerProc(ThreadImpl* thread) {
    auto* self = static_cast<TickManager*>(thread->GetArgument());
    while (!thread->StopRequested()) {
        const int32_t result = self->DoTick();
        const uint32_t sleepMs = result < 0 ? kIdleSleepMs : static_cast<uint32_t>(result);
        if (sleepMs == 0 || !self->stopWake_.IsValid()) {
            platform::SleepMs(sleepMs);
        } else {
            self->stopWake_.Wait(sleepMs);
        }
    }
}
