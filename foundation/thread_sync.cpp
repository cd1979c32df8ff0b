#include "foundation/thread_sync.h"

namespace {

// A wait without limit is repeated while the wait call itself fails, unless the event cannot work at all.
bool WaitForever(platform::Event& event) {
    if (!event.IsValid()) return false;
    while (event.Wait(platform::kWaitForever).status != platform::WaitStatus::Signalled) {
    }
    return true;
}

}  // namespace

ThreadSyncImpl::ThreadSyncImpl() : reply_(platform::ResetMode::Auto), request_(platform::ResetMode::Auto) {}

void ThreadSyncImpl::Reply(int32_t value) {
    value_.store(value);
    reply_.Set();
}

int32_t ThreadSyncImpl::Request() {
    value_.store(0);
    request_.Set();
    WaitForever(reply_);
    return value_.load();
}

bool ThreadSyncImpl::WaitRequest() { return WaitForever(request_); }
