#pragma once
// What input lanes, output devices and clip buffers need of the audio engine that uses them. The audio
// folder sits below the engine, so the engine implements this interface rather than being included here.

#include <cstdint>
#include <memory>

class Logger;

// A call the engine runs later on the game's thread (clip completions, test results). The engine's queue
// owns it once deferred.
class DeferredCallback {
public:
    virtual ~DeferredCallback() = default;
    virtual void Invoke() = 0;
};

class AudioEngineLink {
public:
    virtual ~AudioEngineLink() = default;

    // Takes one captured 960-sample frame of the lane; the engine owns the samples from here on.
    virtual void QueueCapturedAudio(uint32_t laneId, std::unique_ptr<float[]> samples, uint8_t voiceFlag,
                                    uint8_t overloadFlag, float level) = 0;
    // Started, not paused, and not playing back an input test of that lane.
    virtual bool AcceptsCaptureFrom(uint32_t laneId) = 0;
    // Shared so that a lane or device that borrowed it keeps it alive after the engine is gone.
    virtual std::shared_ptr<Logger> GetLogger() = 0;
    // Jitter-buffer depth in 60 ms packets (2 to 8).
    virtual int32_t GetJitterDepth() const = 0;
    // Feeds zeros into the render filters of the output lane with that id.
    virtual void AddZerosToFilters(uint32_t outputId) = 0;
    // Queues the callback under the engine's deferred-callback lock and sets the engine's event.
    virtual void DeferCallback(std::unique_ptr<DeferredCallback> callback) = 0;
};
