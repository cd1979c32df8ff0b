#pragma once
// Scoped holds of the client's API semaphore and client mutex, always taken in that order.

#include "foundation/resource_lock.h"
#include "foundation/semaphore.h"

// One unit of the API semaphore.
class SharedApiHold {
public:
    explicit SharedApiHold(Semaphore& units) : units_(units) { units_.AcquireShared(); }
    ~SharedApiHold() { units_.ReleaseShared(); }
    SharedApiHold(const SharedApiHold&) = delete;
    SharedApiHold& operator=(const SharedApiHold&) = delete;

private:
    Semaphore& units_;
};

// All units of the API semaphore, without the client mutex.
class ExclusiveApiHold {
public:
    explicit ExclusiveApiHold(Semaphore& units) : units_(units) { units_.AcquireExclusive(); }
    ~ExclusiveApiHold() { units_.ReleaseExclusive(); }
    ExclusiveApiHold(const ExclusiveApiHold&) = delete;
    ExclusiveApiHold& operator=(const ExclusiveApiHold&) = delete;

private:
    Semaphore& units_;
};

// One unit, or all units, and then the client mutex; Release lets both go early, Take takes them again.
class ClientHold {
public:
    ClientHold(Semaphore& units, ResourceLock& mutex, bool exclusive)
        : units_(units), mutex_(mutex), exclusive_(exclusive) {
        Take();
    }
    ~ClientHold() { Release(); }
    ClientHold(const ClientHold&) = delete;
    ClientHold& operator=(const ClientHold&) = delete;

    void Take() {
        if (held_) return;
        if (exclusive_) {
            units_.AcquireExclusive();
        } else {
            units_.AcquireShared();
        }
        mutex_.Lock();
        held_ = true;
    }
    void Release() {
        if (!held_) return;
        mutex_.Unlock();
        if (exclusive_) {
            units_.ReleaseExclusive();
        } else {
            units_.ReleaseShared();
        }
        held_ = false;
    }

private:
    Semaphore& units_;
    ResourceLock& mutex_;
    bool exclusive_;
    bool held_ = false;
};
