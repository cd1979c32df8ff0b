#pragma once
// A manual-reset event whose native handle can be given to the game.
//
// The native handle is an eventfd, readable while the event is set: the game can poll it in its own loop.

#include "platform/event.h"

#include <cstdint>

namespace WendClientPrivate {

class EventHandle {
public:
    EventHandle() = default;
    virtual ~EventHandle() = default;
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    virtual bool Set() = 0;
    virtual bool Reset() = 0;
};

// Created not set. The handle is valid as long as the object lives.
class EventHandleImpl : public EventHandle {
public:
    EventHandleImpl() : event_(platform::ResetMode::Manual) {}

    bool Set() override { return event_.Set(); }
    bool Reset() override { return event_.Reset(); }
    platform::NativeHandle GetHandle() const { return event_.Handle(); }

private:
    platform::Event event_;
};

}  // namespace WendClientPrivate

// True when one of the count handles is signalled right now; never waits and resets nothing (the system
// passes manual-reset events). False for a count of 0, for more than 64 handles, and when the wait fails.
bool AnyEventSignalled(const platform::NativeHandle* handles, uint32_t count);
