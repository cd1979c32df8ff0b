#pragma once
// A fake speaker that records what is played into a Sun AU file: 32-bit float samples at 16000 Hz,
// interleaved. In direct mode every frame is appended when it is played; in real-time mode frames go into a
// ring and each tick writes as many bytes as wall-clock time has passed, so gaps are recorded as silence.
// A maximum size, once reached, closes the file for good.

#include "audio/devices/audio_format.h"
#include "audio/devices/output_device.h"
#include "audio/fake/byte_res_time.h"
#include "audio/fake/fake_device_manager.h"
#include "audio/fake/pacing_state.h"
#include "foundation/resource_lock.h"

#include <cstdio>
#include <vector>

class FileOutputDevice : public OutputDevice {
public:
    FileOutputDevice();
    FileOutputDevice(uint32_t id, const FileOutputDeviceDef& definition);
    ~FileOutputDevice() override;

    // Checks a definition before the registry keeps it: 0, 27, 29 or 30.
    static int32_t Validate(const FileOutputDeviceDef& definition);

    int32_t Init(OutputLaneLink* lane, uint32_t subDevice, uint32_t channels) override;
    void CopyFrom(const OutputDevice& other) override;
    OutputDevice* Clone() override;
    uint32_t GetSampleRate() override { return format_.rate; }
    bool StartPlay() override { return false; }
    void StopPlay() override {}
    bool PlayOutput(const float* samples, uint32_t count) override;
    int32_t PlayTick() override;
    int32_t reset_buffers() override;
    WavBuffer* CreateWavBuffer(uint32_t bytes, const WavFormat& format, OutputLaneLink* owner) override;

    // Bytes written with the header; -1 once the maximum size was reached.
    int64_t BytesWritten() const { return bytesWritten_; }
    bool HasOpenFile() const { return file_ != nullptr; }

    const FileOutputDeviceDef& Definition() const { return definition_; }

private:
    void CloseFile();
    uint64_t QueuedBytes() const;
    uint64_t LatencyBytes() const;

    AudioFormat format_ = DefaultAudioFormat();
    FileOutputDeviceDef definition_;
    FILE* file_ = nullptr;
    int64_t bytesWritten_ = 0;
    uint32_t frameBytes_ = 4;
    std::vector<uint8_t> ring_;
    uint64_t writeIndex_ = 0;
    uint64_t readIndex_ = 0;
    ByteResTime latency_{1, 16000, 4};
    PacingState pacing_{1};
    ResourceLockImpl lock_;
};
