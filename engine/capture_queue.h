#pragma once
// The captured frames waiting for the engine's tick, handed over by the input lanes on the capture path, and
// the input lanes whose capture is not taken because their microphone test plays back.
//
// Owns the capture lock, which guards all of it: the capture path takes only this lock (under the device
// manager's locks), and the engine takes it after its main lock (see wend_engine.h), never the other way.

#include "engine/engine_records.h"
#include "foundation/resource_lock.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class Logger;

class CaptureQueue {
public:
    // An engine that records but does not tick would otherwise grow without limit.
    static constexpr size_t kMaxFrames = 10;

    explicit CaptureQueue(Logger* logger) : logger_(logger) {}

    // Queues a frame; a full queue drops its oldest frame, with one warning until the next Take.
    void Push(CaptureFrame frame);
    // Every queued frame, in arrival order; the queue is left empty.
    std::vector<CaptureFrame> Take();
    size_t Size();

    // False for a lane whose microphone test plays back.
    bool Accepts(uint32_t laneId);
    void SetPlaybackLanes(std::set<uint32_t> lanes);

private:
    Logger* logger_;
    ResourceLockImpl lock_;
    std::vector<CaptureFrame> frames_;
    bool overflowLogged_ = false;
    std::set<uint32_t> playbackLanes_;
};
