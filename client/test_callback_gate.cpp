/*
 * Tracks which thread runs a callback of which room key, so that a thread leaving rooms can wait
 * for those callbacks to end. Open and Close decide which keys admit callbacks, and a Call goes
 * through Begin on construction and End on destruction. WaitUntilEnded sleeps on the one condition
 * variable that End, ThreadExits and each new waiter notify. It stops waiting for a thread that is
 * itself waiting, through the recorded waits, on the caller.
 */
#include "client/test_callback_gate.h"

#include <deque>

TestCallbackGate::RoomKey TestCallbackGate::Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    // next_ starts at 1 and only grows, so 0, a room's default callback_key, never opens and Begin
    // always refuses it.
    const RoomKey room = next_++;
    open_.insert(room);
    return room;
}

void TestCallbackGate::Close(RoomKey room) {
    std::lock_guard<std::mutex> hold(mutex_);
    open_.erase(room);
}

void TestCallbackGate::WaitUntilEnded(const std::vector<RoomKey>& rooms) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mutex_);
    // Recorded before waiting so that other waiters' WaitsFor can follow this thread's wait.
    waiting_[self] = rooms;
    // A thread already waiting for a callback of this one must look again: it need not wait any longer.
    ended_.notify_all();
    ended_.wait(hold, [&] {
        // Example: A waits for room 5, where B runs a callback, while B waits for room 7, where A
        // runs one; WaitsFor(B, A) finds A, so A goes on.
        for (const std::thread::id other : Running(rooms, self)) {
            if (!WaitsFor(other, self)) return false;
        }
        return true;
    });
    waiting_.erase(self);
}

void TestCallbackGate::ThreadExits() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Every entry of this thread goes, whatever its room, since none of its callbacks returns.
    std::erase_if(running_, [](const auto& entry) { return entry.second == std::this_thread::get_id(); });
    ended_.notify_all();
}

bool TestCallbackGate::Begin(RoomKey room) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (open_.count(room) == 0) return false;
    // One thread may hold several entries of a room; End removes one per call.
    running_.emplace(room, std::this_thread::get_id());
    return true;
}

void TestCallbackGate::End(RoomKey room) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto [first, last] = running_.equal_range(room);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == std::this_thread::get_id()) {
            // Erasing invalidates the iterator, so the loop must stop here; a second call of the
            // room on this thread keeps its entry.
            running_.erase(entry);
            break;
        }
    }
    // Notified under the mutex, so that a waiter that goes on (and may destroy the gate) finds it unused.
    ended_.notify_all();
}

bool TestCallbackGate::WaitsFor(std::thread::id from, std::thread::id target) const {
    // A breadth-first walk over waiting threads; seen keeps a cycle of waiters from looping
    // forever.
    std::set<std::thread::id> seen{from};
    std::deque<std::thread::id> next{from};
    while (!next.empty()) {
        const auto waiting = waiting_.find(next.front());
        next.pop_front();
        // A thread that is not waiting blocks no one further.
        if (waiting == waiting_.end()) continue;
        for (const std::thread::id blocker : Running(waiting->second, waiting->first)) {
            if (blocker == target) return true;
            if (seen.insert(blocker).second) next.push_back(blocker);
        }
    }
    return false;
}

std::set<std::thread::id> TestCallbackGate::Running(const std::vector<RoomKey>& rooms, std::thread::id self) const {
    std::set<std::thread::id> threads;
    for (const RoomKey room : rooms) {
        const auto [first, last] = running_.equal_range(room);
        for (auto entry = first; entry != last; ++entry) {
            if (entry->second != self) threads.insert(entry->second);
        }
    }
    return threads;
}
