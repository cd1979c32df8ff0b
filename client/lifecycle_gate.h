#pragma once
// Lets one initialisation or one shutdown of the client run at a time, each from its first step (the
// process-wide managers) to its last. A shutdown that finds another running is turned away at once; an
// initialisation that finds a shutdown running is turned away too; anything else waits its turn. The
// process's exit waits for whatever runs and closes the gate: every later change is turned away.
// What the exit then has to do is for the client's state to tell, not for what ran while it waited: a thread
// may shut down and initialise again before the exit gets in.
//
// Taken before every other lock of the client, and never by code that holds one.

#include <condition_variable>
#include <mutex>

class LifecycleGate {
public:
    enum class Change { kInitialise, kShutdown };

    // Holds the gate for one change; `admitted` is false when a running shutdown, or the exit, turned it away.
    class Pass {
    public:
        Pass(LifecycleGate& gate, Change change) : gate_(gate) { admitted_ = gate_.Enter(change); }
        ~Pass() {
            if (admitted_) gate_.Leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        bool admitted() const { return admitted_; }

    private:
        LifecycleGate& gate_;
        bool admitted_ = false;
    };

    // Holds the gate for the exit's teardown, after waiting for the change that runs. `tearDown` is false only
    // when the exit has passed already.
    class ExitPass {
    public:
        explicit ExitPass(LifecycleGate& gate) : gate_(gate) { tearDown_ = gate_.EnterAtExit(); }
        ~ExitPass() { gate_.Leave(); }
        ExitPass(const ExitPass&) = delete;
        ExitPass& operator=(const ExitPass&) = delete;

        bool tearDown() const { return tearDown_; }

    private:
        LifecycleGate& gate_;
        bool tearDown_ = false;
    };

private:
    bool Enter(Change change) {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            if (closed_) return false;
            if (!running_) break;
            if (running_change_ == Change::kShutdown) return false;
            changed_.wait(hold);
        }
        running_ = true;
        running_change_ = change;
        return true;
    }
    bool EnterAtExit() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return !running_; });
        const bool passed = closed_;
        running_ = true;
        running_change_ = Change::kShutdown;
        closed_ = true;
        return !passed;
    }
    void Leave() {
        // Notified under the mutex: a waiter that goes on may be the exit, after which the gate is not touched.
        std::lock_guard<std::mutex> hold(mutex_);
        running_ = false;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool closed_ = false;
    Change running_change_ = Change::kInitialise;
};
