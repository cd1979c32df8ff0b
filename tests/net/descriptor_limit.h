#pragma once
// Lowers the process's descriptor limit to the descriptors already open, so that the next attempt to make
// one fails; the old limit comes back at the end of the scope.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zeltest {

class DescriptorLimit {
public:
    DescriptorLimit() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // The lowest free descriptor: every one below it is in use.
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        active_ = lowestFree > 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool Active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace zeltest
