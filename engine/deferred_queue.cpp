// Work for the game, queued from any thread and run on the game's thread.
#include "engine/deferred_queue.h"

#include "foundation/logger.h"

void DeferredQueue::Push(std::unique_ptr<DeferredCallback> callback) {
    if (!callback) {
        // Never queued, so never run.
        if (logger_) logger_->Critical("WendEngine::DeferCallback", "NULL callback deferred\n");
        return;
    }
    ScopedLock deferred(&lock_);
    if (queue_.size() >= kWarnCount && logger_) {
        logger_->Error("WendEngine::DeferCallback", "Deferred callback list is getting very large\n");
    }
    queue_.push_back(std::move(callback));
    event_.Set();
}

void DeferredQueue::RunAll() {
    std::vector<std::unique_ptr<DeferredCallback>> batch;
    {
        ScopedLock deferred(&lock_);
        batch.swap(queue_);
        event_.Reset();
    }
    for (auto& callback : batch) {
        callback->Invoke();
        callback.reset();
    }
}

size_t DeferredQueue::Size() {
    ScopedLock deferred(&lock_);
    return queue_.size();
}

void* DeferredQueue::HoldClipEnd(WavCompletionFunction function, void* user) {
    auto owned = std::make_unique<ClipEnd>(ClipEnd{this, function, user});
    ClipEnd* held = owned.get();
    ScopedLock deferred(&lock_);
    clipEnds_[held] = std::move(owned);
    return held;
}

void DeferredQueue::DropClipEnd(void* held) {
    ScopedLock deferred(&lock_);
    clipEnds_.erase(static_cast<const ClipEnd*>(held));
}

// Runs on the thread of the game's callbacks with no engine lock held, so the game may call back into the
// engine.
void DeferredQueue::ClipEnded(uint32_t bufferId, void* held) {
    auto* end = static_cast<const ClipEnd*>(held);
    DeferredQueue* queue = end->queue;
    std::unique_ptr<ClipEnd> owned;
    {
        ScopedLock deferred(&queue->lock_);
        auto found = queue->clipEnds_.find(end);
        if (found == queue->clipEnds_.end()) return;
        owned = std::move(found->second);
        queue->clipEnds_.erase(found);
    }
    owned->function(static_cast<int32_t>(bufferId), owned->user);
}
