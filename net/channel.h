#pragma once
// A thread-safe first-in, first-out queue of message records with an auto-reset event.
//
// A push signals the event; popping the last record clears it. One thread may push while another peeks and
// pops; a peek followed by a pop is only safe with a single consumer.

#include "foundation/resource_lock.h"
#include "net/message_record.h"
#include "platform/event.h"

#include <deque>

class Channel {
public:
    // Throws std::string "Channel (win) failed to CreateEvent" when the event cannot be made.
    Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Appends a copy and signals the event.
    void Push(const MessageRecord& record);
    // Takes the oldest record; false when none waits.
    bool Pop(MessageRecord& out);
    // Copies the oldest record without taking it; false when none waits.
    bool Peek(MessageRecord& out);
    bool IsEmpty();

    // The event's descriptor, readable while it is set: wait on it with platform::WaitForAny.
    platform::NativeHandle GetEventHandle() const { return event_.Handle(); }

private:
    platform::Event event_{platform::ResetMode::Auto};
    ResourceLockImpl lock_;
    std::deque<MessageRecord> records_;
};
