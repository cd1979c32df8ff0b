#pragma once
// Mutual-exclusion locks. A ResourceLockImpl is re-entrant: the thread that holds it may take it again and
// must release it as often.

#include <mutex>

class ResourceLock {
public:
    ResourceLock() = default;
    virtual ~ResourceLock() = default;
    ResourceLock(const ResourceLock&) = delete;
    ResourceLock& operator=(const ResourceLock&) = delete;

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class ResourceLockImpl : public ResourceLock {
public:
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a lock for its scope, so every return path and exception releases it.
class ScopedLock {
public:
    explicit ScopedLock(ResourceLock* lock) : lock_(lock) { lock_->Lock(); }
    ~ScopedLock() { lock_->Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ResourceLock* lock_;
};
