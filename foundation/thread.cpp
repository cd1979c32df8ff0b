#include "foundation/thread.h"

#include "foundation/logger.h"
#include "platform/clock.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

std::atomic<bool> g_simulateStartFailure{false};

}  // namespace

// What the thread itself touches after its procedure returns, so that a detached thread never reaches into
// a deleted thread object.
struct ThreadImpl::Shared {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
};

ThreadImpl::ThreadImpl(Procedure procedure, Logger* logger) : procedure_(procedure), logger_(logger) {}

ThreadImpl::~ThreadImpl() {
    if (thread_.joinable()) {
        stop_.store(true, std::memory_order_release);
        thread_.detach();
    }
}

bool ThreadImpl::Start(void* argument) {
    if (thread_.joinable()) {
        if (!shared_->done.load()) return false;
        thread_.join();
    }
    stop_.store(false, std::memory_order_release);
    argument_ = argument;
    auto shared = std::make_shared<Shared>();
    try {
        if (g_simulateStartFailure.load()) throw std::system_error(EAGAIN, std::generic_category());
        thread_ = std::thread([this, shared, procedure = procedure_] {
            shared->tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
            shared->tid.notify_all();
            procedure(this);
            shared->done.store(true);
        });
    } catch (const std::system_error& e) {
        shared_.reset();
        if (logger_) logger_->Error("ThreadImpl::Start", "Failed to create thread: %s", e.what());
        return false;
    }
    shared_ = std::move(shared);
    // Wait until the thread knows its id, so SetPriority can act on it right away.
    shared_->tid.wait(0);
    return true;
}

void ThreadImpl::RequestStop() { stop_.store(true, std::memory_order_release); }

uint32_t ThreadImpl::Join() {
    if (!thread_.joinable()) return 0;
    bool done;
    do {
        done = shared_->done.load();
        platform::SleepMs(10);
    } while (!done);
    thread_.join();
    return 0;
}

uint32_t ThreadImpl::Kill() {
    if (!thread_.joinable()) return 0;
    // No safe forced termination exists here: ask, wait a bounded time, then let go.
    RequestStop();
    for (uint32_t waited = 0; waited < kKillWaitMs && !shared_->done.load(); waited += 10) platform::SleepMs(10);
    if (shared_->done.load()) return Join();
    thread_.detach();
    if (logger_) {
        logger_->Warning("ThreadImpl::Kill", "Thread %u did not stop within %u ms; left running detached",
                         static_cast<unsigned>(shared_->tid.load()), static_cast<unsigned>(kKillWaitMs));
    }
    return 0;
}

int ThreadImpl::NiceForLevel(int32_t level) {
    switch (level) {
        case 0: return 10;   // lowest
        case 1: return 5;    // below normal
        case 3: return -5;   // above normal
        case 4: return -10;  // highest
        case 5:
        case 6: return -20;  // time critical
        default: return 0;   // normal
    }
}

bool ThreadImpl::SetPriority(int32_t level) {
    const pid_t tid = shared_ ? shared_->tid.load() : 0;
    const int nice = NiceForLevel(level);
    // On Linux the nice value of PRIO_PROCESS with a thread id belongs to that thread alone.
    if (tid != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
    if (logger_) {
        const int err = tid != 0 ? errno : ESRCH;
        logger_->Debug("ThreadImpl::SetPriority", "Priority level %d (nice %d) refused: %s", static_cast<int>(level),
                       nice, strerror(err));
    }
    return false;
}

uint32_t ThreadImpl::GetThreadId() const { return shared_ ? static_cast<uint32_t>(shared_->tid.load()) : 0; }

void ThreadImpl::SimulateStartFailure(bool on) { g_simulateStartFailure.store(on); }
