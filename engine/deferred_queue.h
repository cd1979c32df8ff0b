#pragma once
// The work an engine has for the game (capsules to carry, test results, clip ends), queued from any thread
// and run on the game's thread when it asks; the engine's event tells the game that something waits. Also
// the game's completions of clips still playing, which a clip's end finds here.
//
// Owns the deferred lock, which guards all of it. The lock is innermost: it may be taken with any other
// engine lock held, and no other engine lock is taken under it (see wend_engine.h). No lock is held while
// the callbacks run, so a callback may call back into the engine.

#include "audio/lanes/engine_link.h"
#include "engine/ice_client.h"
#include "foundation/event_handle.h"
#include "foundation/resource_lock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Logger;

class DeferredQueue {
public:
    // A queue this long is reported at every append; nothing is ever dropped.
    static constexpr size_t kWarnCount = 10000;

    explicit DeferredQueue(Logger* logger) : logger_(logger) {}
    DeferredQueue(const DeferredQueue&) = delete;
    DeferredQueue& operator=(const DeferredQueue&) = delete;

    // Queues the callback and sets the event; a null callback is reported and never queued.
    void Push(std::unique_ptr<DeferredCallback> callback);
    // Takes the whole queue, resets the event, then runs and deletes each callback in order. Callbacks queued
    // meanwhile wait for the next call.
    void RunAll();
    size_t Size();
    // Tells the game that something waits without queueing anything (log lines for its callback).
    void Signal() { event_.Set(); }
    platform::NativeHandle EventHandle() const { return event_.GetHandle(); }

    // The game's completion of one clip: the value to hand the device as the clip's user data with ClipEnded
    // as its completion. Drop it when the clip never started.
    void* HoldClipEnd(WavCompletionFunction function, void* user);
    void DropClipEnd(void* held);
    // A clip's end, run among the callbacks: calls the game's completion once.
    static void ClipEnded(uint32_t bufferId, void* held);

private:
    struct ClipEnd {
        DeferredQueue* queue;
        WavCompletionFunction function;
        void* user;
    };

    Logger* logger_;
    ResourceLockImpl lock_;
    WendClientPrivate::EventHandleImpl event_;
    std::vector<std::unique_ptr<DeferredCallback>> queue_;
    std::map<const ClipEnd*, std::unique_ptr<ClipEnd>> clipEnds_;  // clips still playing or not yet delivered
};
