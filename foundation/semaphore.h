#pragma once
// A shared/exclusive gate of n units: a shared taker holds one unit, an exclusive taker all n.
//
// An exclusive taker holds the gate lock while it collects the units one by one, and new shared takers pass
// through that lock first, so they wait behind it and the exclusive taker is not starved. A thread must not
// take the gate exclusively while it holds a shared unit of it (it would wait for its own unit).

#include "foundation/resource_lock.h"

#include "platform/counted_semaphore.h"

#include <cstdint>
#include <memory>

class Semaphore {
public:
    Semaphore() = default;
    virtual ~Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Called once, right after construction; n units, all free. False when n is below 1 or Init ran before.
    virtual bool Init(int32_t n) = 0;
    // Each returns false only when the gate was never initialised.
    virtual bool AcquireShared() = 0;
    virtual bool AcquireExclusive() = 0;
    // False when more units would be released than the gate has.
    virtual bool ReleaseShared() = 0;
    virtual bool ReleaseExclusive() = 0;
};

class SemaphoreImpl : public Semaphore {
public:
    bool Init(int32_t n) override;
    bool AcquireShared() override;
    bool AcquireExclusive() override;
    bool ReleaseShared() override;
    bool ReleaseExclusive() override;

private:
    std::unique_ptr<platform::CountedSemaphore> units_;
    ResourceLockImpl gate_;
};
