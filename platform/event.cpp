#include "platform/event.h"

#include "platform/auto_reset_registry.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

Event::Event(ResetMode mode, bool initiallySet)
    : mode_(mode), fd_(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ >= 0 && mode_ == ResetMode::Auto) detail::RegisterAutoReset(fd_, this);
}

Event::~Event() {
    if (fd_ < 0) return;
    if (mode_ == ResetMode::Auto) detail::UnregisterAutoReset(fd_);
    close(fd_);
}

bool Event::Set() {
    if (fd_ < 0) return false;
    const uint64_t one = 1;
    for (;;) {
        if (write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return true;
        if (errno == EINTR) continue;
        // The counter is at its ceiling: the event is set already.
        return errno == EAGAIN;
    }
}

bool Event::Reset() {
    if (fd_ < 0) return false;
    // Not set (EAGAIN): nothing to clear.
    return TryTake() || errno == EAGAIN;
}

bool Event::TryTake() {
    if (fd_ < 0) return false;
    uint64_t value = 0;
    for (;;) {
        // One read drains the whole counter.
        if (read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) return true;
        if (errno != EINTR) return false;
    }
}

WaitResult Event::Wait(uint32_t timeoutMs) { return WaitForAny(&fd_, 1, timeoutMs); }

}  // namespace platform
