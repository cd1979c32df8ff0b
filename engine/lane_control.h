#pragma once
// What the audio engine asks of the device manager and of the devices behind the lanes it holds. The
// engine knows its lanes by id; the process-wide device manager implements this and keeps the lane objects.

#include "engine/engine_result.h"

#include <cstdint>

class WendEngine;

class LaneControl {
public:
    virtual ~LaneControl() = default;

    // Output lanes: the lane device's playback start (non-zero is failure) and stop, and giving the lane back.
    virtual EngineResult StartPlay(uint32_t outputLaneId) = 0;
    virtual void StopPlay(uint32_t outputLaneId) = 0;
    virtual EngineResult ReleaseOutputLane(uint32_t outputLaneId, WendEngine* engine) = 0;
    // Hands the lane's device one rendered planar block (count = channels x block size); its result is not
    // looked at.
    virtual void PlayOutput(uint32_t outputLaneId, const float* samples, uint32_t count) = 0;
    // Empties the lane device's queued audio; returns the number of samples it added to its buffers.
    virtual uint32_t ResetBuffers(uint32_t outputLaneId) = 0;

    // Input lanes: adding the engine to and removing it from the lane's recording set, and giving it back.
    virtual EngineResult StartCapture(uint32_t inputLaneId, WendEngine* engine) = 0;
    virtual EngineResult StopCapture(uint32_t inputLaneId, WendEngine* engine) = 0;
    virtual EngineResult ReleaseInputLane(uint32_t inputLaneId, WendEngine* engine) = 0;
};
