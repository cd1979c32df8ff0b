#pragma once
// Keeps the game's test callbacks inside the lives of their rooms. Each room is known by a key that no other
// room ever has, since room ids are reused. Once a room is closed no callback of it starts, and whoever left it
// can wait for the ones that were running on other threads to end.
//
// Its mutex is the innermost lock of the client: nothing is called and no other lock is taken under it.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class TestCallbackGate {
public:
    using RoomKey = uint64_t;

    // A new room's key.
    RoomKey Open();
    // From now on no callback of the room starts. Callable under any of the client's locks.
    void Close(RoomKey room);
    // Waits until no callback of these rooms runs on another thread. Never called under a lock of the client,
    // since the callbacks may take them. A callback of this thread is not waited for, nor one on a thread that
    // waits, directly or through others, for a callback of this thread: that would wait forever.
    void WaitUntilEnded(const std::vector<RoomKey>& rooms);
    // This thread has begun the process's exit: the callbacks it runs never return, so no wait is for them any
    // longer.
    void ThreadExits();

    // One callback about to run on this thread, held for its run; `admitted` is false when its room is closed.
    class Call {
    public:
        Call(TestCallbackGate& gate, RoomKey room) : gate_(gate), room_(room) { admitted_ = gate_.Begin(room_); }
        ~Call() {
            if (admitted_) gate_.End(room_);
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        bool admitted() const { return admitted_; }

    private:
        TestCallbackGate& gate_;
        RoomKey room_;
        bool admitted_ = false;
    };

private:
    bool Begin(RoomKey room);
    void End(RoomKey room);
    // Whether `from`, waiting, waits (directly or through other waiting threads) for a callback of `target`.
    bool WaitsFor(std::thread::id from, std::thread::id target) const;
    // The threads, other than `self`, that run a callback of these rooms.
    std::set<std::thread::id> Running(const std::vector<RoomKey>& rooms, std::thread::id self) const;

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    RoomKey next_ = 1;
    std::set<RoomKey> open_;
    std::multimap<RoomKey, std::thread::id> running_;
    std::map<std::thread::id, std::vector<RoomKey>> waiting_;
};
