#include "foundation/semaphore.h"

bool SemaphoreImpl::Init(int32_t n) {
    if (units_ || n < 1) return false;
    units_ = std::make_unique<platform::CountedSemaphore>(n, n);
    return true;
}

bool SemaphoreImpl::AcquireShared() {
    if (!units_) return false;
    // Passing the gate makes a shared taker queue behind an exclusive one that is collecting units.
    gate_.Lock();
    gate_.Unlock();
    while (units_->Acquire(platform::kWaitForever).status != platform::WaitStatus::Signalled) {
    }
    return true;
}

bool SemaphoreImpl::AcquireExclusive() {
    if (!units_) return false;
    ScopedLock hold(&gate_);
    for (int32_t i = 0; i < units_->Maximum(); ++i) AcquireShared();
    return true;
}

bool SemaphoreImpl::ReleaseShared() { return units_ && units_->Release(1); }

bool SemaphoreImpl::ReleaseExclusive() { return units_ && units_->Release(units_->Maximum()); }
