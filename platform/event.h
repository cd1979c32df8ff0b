#pragma once
// Manual- and auto-reset events on an eventfd.
//
// The native handle is the eventfd: it is readable while the event is set. A manual-reset event stays set
// until Reset; an auto-reset event is cleared by the one wait that it releases (through Wait or WaitForAny).

#include "platform/wait.h"

namespace platform {

enum class ResetMode { Manual, Auto };

class Event {
public:
    explicit Event(ResetMode mode, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the system could not make the descriptor; every operation then fails.
    bool IsValid() const { return fd_ >= 0; }
    ResetMode Mode() const { return mode_; }
    NativeHandle Handle() const { return fd_; }

    bool Set();
    bool Reset();
    WaitResult Wait(uint32_t timeoutMs);

    // Takes the signal of a set auto-reset event without waiting; false when it was not set (errno EAGAIN)
    // or the read failed.
    bool TryTake();

private:
    ResetMode mode_;
    NativeHandle fd_;
};

}  // namespace platform
