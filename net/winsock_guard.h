#pragma once
// Held by each client engine for its lifetime so that sockets stay usable. Sockets here need no start-up or
// clean-up of their own, so the guard always reports a successful start.

class WinsockGuard {
public:
    WinsockGuard() = default;
    WinsockGuard(const WinsockGuard&) = delete;
    WinsockGuard& operator=(const WinsockGuard&) = delete;

    bool Started() const { return started_; }

private:
    bool started_ = true;
};
