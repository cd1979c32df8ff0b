/*
 * Each operation holds the lock for its whole body, so the deque and the event's state change
 * together; Pop moves the front record out while Peek copies it.
 */
#include "net/channel.h"

#include <string>
#include <utility>

Channel::Channel() {
    if (!event_.IsValid()) throw std::string("Channel (win) failed to CreateEvent");
}

void Channel::Push(const MessageRecord& record) {
    ScopedLock hold(&lock_);
    records_.push_back(record);
    event_.Set();
}

bool Channel::Pop(MessageRecord& out) {
    ScopedLock hold(&lock_);
    if (records_.empty()) return false;
    out = std::move(records_.front());
    records_.pop_front();
    // A pop that leaves records waiting leaves the event as it was.
    if (records_.empty()) event_.Reset();
    return true;
}

bool Channel::Peek(MessageRecord& out) {
    ScopedLock hold(&lock_);
    if (records_.empty()) return false;
    out = records_.front();
    return true;
}

bool Channel::IsEmpty() {
    ScopedLock hold(&lock_);
    return records_.empty();
}
