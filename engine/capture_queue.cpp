// Captured frames between the capture path and the engine's tick.
#include "engine/capture_queue.h"

#include "foundation/logger.h"

void CaptureQueue::Push(CaptureFrame frame) {
    ScopedLock capture(&lock_);
    // A full queue loses its oldest frame before the new one is appended, so it holds at most
    // kMaxFrames (10) and keeps the newest.
    if (frames_.size() >= kMaxFrames) {
        frames_.erase(frames_.begin());
        if (!overflowLogged_ && logger_) {
            logger_->Warning("WendEngine::QueueCapturedAudio",
                             "Capture queue full (%u frames): dropping the oldest frames\n",
                             static_cast<unsigned>(kMaxFrames));
        }
        // Set even without a logger, so one spell of overflow warns at most once; Take clears it
        // for the next spell.
        overflowLogged_ = true;
    }
    frames_.push_back(std::move(frame));
}

std::vector<CaptureFrame> CaptureQueue::Take() {
    std::vector<CaptureFrame> taken;
    ScopedLock capture(&lock_);
    // The swap empties the queue in one step under the lock, so the capture path waits only for
    // the exchange.
    taken.swap(frames_);
    overflowLogged_ = false;
    return taken;
}

size_t CaptureQueue::Size() {
    ScopedLock capture(&lock_);
    return frames_.size();
}

bool CaptureQueue::Accepts(uint32_t laneId) {
    ScopedLock capture(&lock_);
    return playbackLanes_.count(laneId) == 0;
}

void CaptureQueue::SetPlaybackLanes(std::set<uint32_t> lanes) {
    ScopedLock capture(&lock_);
    playbackLanes_.swap(lanes);
}
