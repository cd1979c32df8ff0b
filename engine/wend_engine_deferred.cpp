// Work for the game: queued through the deferred queue from any thread, run on the game's thread.
#include "engine/wend_engine.h"

#include "engine/deferred_callbacks.h"

void WendEngine::DeferCallback(std::unique_ptr<DeferredCallback> callback) { deferred_.Push(std::move(callback)); }

void WendEngine::DoCallbacks() {
    // No engine lock is held: a callback may call back into the engine.
    deferred_.RunAll();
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
