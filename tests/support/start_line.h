#pragma once
// Holds a fixed number of threads until all have arrived, so that their loops overlap from the first call.

#include <atomic>
#include <thread>

namespace zeltest {

class StartLine {
public:
    explicit StartLine(int threads) : threads_(threads) {}
    void Arrive() {
        ++arrived_;
        while (arrived_.load() < threads_) std::this_thread::yield();
    }

private:
    const int threads_;
    std::atomic<int> arrived_{0};
};

}  // namespace zeltest
