#pragma once
// A WAV clip that an output device plays for the game. The device makes one buffer per playing clip and keeps
// finished ones for reuse; the clip's samples are copied into the buffer, so the game may free its memory as
// soon as the play call returns.

#include "audio/lanes/engine_link.h"

#include <cstdint>
#include <memory>
#include <vector>

class Logger;
struct OutputLaneLink;

// Called once when a clip ends or is stopped, with the buffer id and the user data given to Play.
using WavCompletion = void (*)(uint32_t bufferId, void* userData);

struct WavFormat {
    uint32_t format = 0;  // 0: 16-bit signed integers, 1: 32-bit floats
    uint32_t rate = 0;
    uint32_t channels = 0;
};

// Runs a clip's completion on the game's thread, through the engine's deferred-callback queue.
class DeferredPlayWavCallback : public DeferredCallback {
public:
    DeferredPlayWavCallback(WavCompletion function, void* userData, uint32_t bufferId)
        : function_(function), userData_(userData), bufferId_(bufferId) {}
    void Invoke() override {
        if (function_) function_(bufferId_, userData_);
    }

private:
    WavCompletion function_;
    void* userData_;
    uint32_t bufferId_;
};

class WavBuffer {
public:
    // Takes the next id of the process-wide counter (the first buffer's id is 1).
    WavBuffer(const WavFormat& format, OutputLaneLink* owner);
    virtual ~WavBuffer();
    WavBuffer(const WavBuffer&) = delete;
    WavBuffer& operator=(const WavBuffer&) = delete;

    // Clears the clip and the completion.
    virtual void Stop();
    // Starts the clip; mode is always 1. A result other than 0 means nothing plays and no completion follows.
    virtual int32_t Play(const void* data, uint32_t size, uint32_t mode, int32_t playCount, float volume,
                         WavCompletion callback, void* userData) = 0;
    virtual void Tick() = 0;

    uint32_t GetId() const { return id_; }
    bool IsPlaying() const { return playing_ != 0; }
    uint32_t GetFormat() const { return format_; }
    uint32_t GetRate() const { return rate_; }
    uint32_t GetChannels() const { return channels_; }
    uint32_t GetBufferBytes() const { return bufferBytes_; }
    uint32_t GetDataSize() const { return dataSize_; }

protected:
    // Copies size bytes, rounded down to whole sample frames, as the clip; false when the copy cannot be made.
    bool StoreClip(const void* data, uint32_t size);
    // Clears the clip and hands a pending completion to the owner's engine (at most once per clip).
    void PostCompletion();

    uint32_t id_;
    uint32_t format_;
    uint32_t rate_;
    uint32_t channels_;
    uint32_t bufferBytes_ = 0;
    std::vector<uint8_t> data_;
    uint32_t dataSize_ = 0;
    uint8_t playing_ = 0;
    OutputLaneLink* owner_;
    std::shared_ptr<Logger> logger_;
    WavCompletion callback_ = nullptr;
    void* userData_ = nullptr;
};
