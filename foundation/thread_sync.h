#pragma once
// A request/reply rendezvous between two threads: one calls Request and waits for the value that the other,
// woken by WaitRequest, passes to Reply.

#include "platform/event.h"

#include <atomic>
#include <cstdint>

class ThreadSync {
public:
    ThreadSync() = default;
    virtual ~ThreadSync() = default;
    ThreadSync(const ThreadSync&) = delete;
    ThreadSync& operator=(const ThreadSync&) = delete;

    virtual void Reply(int32_t value) = 0;
    virtual int32_t Request() = 0;
    virtual bool WaitRequest() = 0;
};

class ThreadSyncImpl : public ThreadSync {
public:
    ThreadSyncImpl();

    // Stores the value and wakes the requester.
    void Reply(int32_t value) override;
    // Clears the value, wakes the replier and waits, without limit, for the reply; returns its value.
    int32_t Request() override;
    // Waits without limit for a request; false only when the events could not be made.
    bool WaitRequest() override;

private:
    std::atomic<int32_t> value_{0};
    platform::Event reply_;
    platform::Event request_;
};
