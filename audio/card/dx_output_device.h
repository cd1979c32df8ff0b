#pragma once
// Voice playback on a sound card: a looping 16-bit, 48000 Hz ring of 20 frames of 60 ms. Each rendered
// frame (planar, 960 samples a channel at 16000 Hz) is upsampled 1:3 per channel, interleaved, converted to
// 16 bits and written one frame after the previous one, and the same frame goes to the echo-reference hub.
// A 10 ms tick follows the play cursor, retires played frames and silences the frame four behind; when the
// cursor leaves the expected region or too much is queued, the positions are realigned around the cursor
// and the hub is told the new latency. WAV clips play through buffers of their own.

#include "audio/devices/output_device.h"
#include "audio/processing/resampler.h"
#include "foundation/printf_format.h"
#include "platform/sound_system.h"

#include <memory>
#include <vector>

class DXOutputDevice : public OutputDevice {
public:
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kFrameSamples = 2880;
    static constexpr uint32_t kFrameCount = 20;
    static constexpr uint32_t kMaxCounter = 14;

    DXOutputDevice();
    DXOutputDevice(const std::string& description, const platform::SoundDeviceId& deviceId, uint32_t id,
                   uint32_t type, void* window);
    ~DXOutputDevice() override;

    int32_t Init(OutputLaneLink* lane, uint32_t subDevice, uint32_t channels) override;
    void CopyFrom(const OutputDevice& other) override;
    OutputDevice* Clone() override;
    uint32_t GetSampleRate() override { return rate_; }
    bool StartPlay() override;
    void StopPlay() override;
    bool PlayOutput(const float* samples, uint32_t count) override;
    int32_t PlayTick() override;
    int32_t reset_buffers() override;
    WavBuffer* CreateWavBuffer(uint32_t bytes, const WavFormat& format, OutputLaneLink* owner) override;
    void PrintStatus(FileIO& out) override;

    uint32_t Counter() const { return counter_; }
    uint32_t NextPlayPos() const { return nextPlayPos_; }
    uint32_t NextWritePos() const { return nextWritePos_; }
    uint32_t FrameBytes() const { return frameBytes_; }

private:
    int32_t CreateOutputBuffer(uint32_t frameBytes, const platform::WaveFormat& format,
                               std::unique_ptr<platform::SoundBuffer>* buffer, uint32_t frameCount);
    void ClearBuffer();
    // True when nothing was written (bad position or failed lock).
    bool AddSample(uint32_t writePos, platform::SoundBuffer* buffer, const float* samples, uint32_t count,
                   const float* hubFrame, bool check);
    void PlayedSample();
    uint32_t JitterDepth() const;
    uint32_t Total() const { return frameCount_ * frameBytes_; }
    // Reads both cursors; logs the failure (with the status when withStatus) and answers false.
    bool Cursors(const char* tag, uint32_t* play, uint32_t* write, bool withStatus);
    void Log(int32_t level, const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(4, 5);

    void* window_ = nullptr;
    std::unique_ptr<platform::SoundPlaybackDevice> dsound_;
    std::unique_ptr<platform::SoundBuffer> playBuffer_;
    uint32_t counter_ = 0;
    uint32_t nextPlayPos_ = 0;
    uint32_t nextWritePos_ = 0;
    uint32_t maxCounter_ = kMaxCounter;
    uint32_t frameBytes_ = 0;
    std::vector<std::unique_ptr<Resampler>> resamplers_;
    uint32_t rate_ = kRate;
    uint32_t frameSamples_ = kFrameSamples;
    uint32_t frameCount_ = kFrameCount;
};
