// Work for the game, queued from any thread and run on the game's thread.
#include "engine/wend_engine.h"

#include "engine/deferred_callbacks.h"

void WendEngine::DeferCallback(std::unique_ptr<DeferredCallback> callback) {
    if (!callback) {
        // Never queued, so never run.
        if (logger_) logger_->Critical("WendEngine::DeferCallback", "NULL callback deferred\n");
        return;
    }
    ScopedLock deferred(&deferredLock_);
    if (deferred_.size() >= kDeferredWarnCount && logger_) {
        logger_->Error("WendEngine::DeferCallback", "Deferred callback list is getting very large\n");
    }
    deferred_.push_back(std::move(callback));
    event_.Set();
}

void WendEngine::DoCallbacks() {
    std::vector<std::unique_ptr<DeferredCallback>> batch;
    {
        ScopedLock deferred(&deferredLock_);
        batch.swap(deferred_);
        event_.Reset();
    }
    // No engine lock is held: a callback may call back into the engine.
    for (auto& callback : batch) {
        callback->Invoke();
        callback.reset();
    }
    if (logger_) logger_->FlushCallbacks();
}

void WendEngine::DeferCallback_helper(TestCompletion* completion, int32_t code) {
    std::unique_ptr<TestCompletion> owned(completion);
    if (!owned) return;
    if (owned->function) {
        owned->engine->DeferCallback(std::make_unique<DeferredAECallback>(owned->user, owned->function, code));
    } else if (owned->engine) {
        if (const std::shared_ptr<Logger> logger = owned->engine->GetLogger()) {
            logger->Critical("WendEngine::DeferCallback_helper", "NULL callback passed\n");
        }
    }
}
