#pragma once
// The rendering of one output lane: the spatial renderer of the lane's output mode and the output limiter.
// For every block each talker's mono block is mixed in (the host gain applied to its levels), then the
// planar multichannel block the device plays is rendered and limited in place. Talker inputs and the
// rendered output can be recorded as audio logs.
//
// The host has no lock: its owner serialises every call.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "audio/files/audio_log_recorder.h"
#include "render/limiter.h"
#include "render/render_status.h"
#include "render/renderer.h"

// 0 headphones, 1 virtual speakers, 2 one, 3 five, 4 seven loudspeakers.
using OutputMode = int32_t;
// 0 normal, 1 cavern, 2 small room.
using RoomMode = int32_t;

class RenderHost : public RenderStatus {
public:
    // Each input recorder holds 60 s (3.84 MB): at most this many exist at a time.
    static constexpr size_t kMaxInputRecorders = 16;
    static constexpr float kLargestGain = 4.0f;

    RenderHost();
    ~RenderHost();
    RenderHost(const RenderHost&) = delete;
    RenderHost& operator=(const RenderHost&) = delete;

    // Replaces the renderer, the log scratch, the limiter's configuration and state and the output recorder.
    int32_t SetOutputMode(OutputMode mode);
    // Block size 32 to 4096, then RequestOutputMode.
    int32_t Initialise(int32_t blockSize, OutputMode mode);
    int32_t RequestOutputMode(OutputMode mode);
    int32_t SetRoomMode(RoomMode mode);
    // 0 to kLargestGain; anything else is refused and the gain stays.
    int32_t SetGain(float gain);
    // One talker block of blockSize samples: azimuth in radians, spread, direct and room levels 0 to 1.
    int32_t ProcessInput(const float* block, float azimuth, float spread, float direct, float room, uint32_t sourceId);
    // Renders, limits and logs outputs x blockSize planar floats.
    int32_t ProcessOutput(float* out);

    void SetInputLogging(uint8_t on);
    void SetOutputLogging(uint8_t on);
    void SetRecorderId(int32_t id) { recorderId_ = id; }
    int32_t GetChannelCount();
    int32_t GetOutputSampleCount();
    uint8_t IsInputLogging() const { return inputLogging_; }
    uint8_t IsOutputLogging() const { return outputLogging_; }
    void Reset();
    void ExportInputLogs();
    void ExportOutputLog();

    OutputMode GetOutputMode() const { return outputMode_; }
    RoomMode GetRoomMode() const { return roomMode_; }
    float GetGain() const { return gain_; }
    int32_t GetBlockSize() const { return blockSize_; }
    const Renderer* GetRenderer() const { return renderer_.get(); }
    const Limiter& GetLimiter() const { return limiter_; }
    size_t GetInputRecorderCount() const { return inputRecorders_.size(); }
    const AudioLogRecorder* GetInputRecorder(uint32_t sourceId) const;
    const AudioLogRecorder* GetOutputRecorder() const { return outputRecorder_.get(); }

private:
    struct InputLog {
        std::unique_ptr<AudioLogRecorder> recorder;
        uint64_t lastBlock = 0;  // the output block during which the source was last fed
    };
    // The recorder of a source, made when missing; null when the bound leaves no room for it.
    AudioLogRecorder* InputRecorderFor(uint32_t sourceId);
    void FreeLogScratch();

    std::unique_ptr<Renderer> renderer_;
    Limiter limiter_;
    OutputMode outputMode_ = 2;
    RoomMode roomMode_ = 0;
    float* logScratch_ = nullptr;
    float gain_ = 1.0f;
    int32_t blockSize_ = 960;
    int32_t recorderId_ = 0;
    std::map<uint32_t, InputLog> inputRecorders_;
    std::unique_ptr<AudioLogRecorder> outputRecorder_;
    uint8_t inputLogging_ = 0;
    uint8_t outputLogging_ = 0;
    uint64_t blockCount_ = 0;
};
