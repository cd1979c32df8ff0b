#pragma once
// Polls a condition that another thread makes true.

#include <chrono>
#include <functional>
#include <thread>

namespace zeltest {

// True as soon as `done` holds; false when it still does not after `limit`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace zeltest
