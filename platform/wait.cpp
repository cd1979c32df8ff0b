#include "platform/wait.h"

#include "platform/auto_reset_registry.h"
#include "platform/event.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<NativeHandle, Event*> events;
};

Registry& TheRegistry() {
    // Never destroyed: events with static storage may still unregister during exit.
    static Registry* const registry = new Registry;
    return *registry;
}

}  // namespace

namespace detail {

void RegisterAutoReset(NativeHandle fd, Event* event) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    r.events[fd] = event;
}

void UnregisterAutoReset(NativeHandle fd) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    r.events.erase(fd);
}

}  // namespace detail

WaitResult WaitForAny(const NativeHandle* handles, size_t count, uint32_t timeoutMs) {
    WaitResult result;
    if (handles == nullptr || count == 0 || count > kMaxWaitHandles) return result;

    pollfd fds[kMaxWaitHandles];
    for (size_t i = 0; i < count; ++i) fds[i] = {handles[i], POLLIN, 0};

    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == kWaitForever;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    for (;;) {
        int waitMs = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = left > 0 ? static_cast<int>(left) : 0;
        }
        const int ready = poll(fds, count, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return result;
        }
        for (size_t i = 0; i < count; ++i) {
            if (fds[i].revents & POLLNVAL) return result;
        }
        if (ready > 0) {
            Registry& r = TheRegistry();
            std::shared_lock lock(r.mutex);
            for (size_t i = 0; i < count; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                auto it = r.events.find(fds[i].fd);
                // Another waiter may have taken an auto-reset signal since poll saw it.
                if (it != r.events.end() && !it->second->TryTake()) continue;
                result.status = WaitStatus::Signalled;
                result.index = i;
                return result;
            }
        }
        // A quiet poll has waited out its time-out; polling again with nothing left to wait would cost every
        // timed wait a second system call.
        if (waitMs == 0 || (ready == 0 && !forever && Clock::now() >= deadline)) {
            result.status = WaitStatus::Timeout;
            return result;
        }
    }
}

}  // namespace platform
