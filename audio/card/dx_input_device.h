#pragma once
// The microphone on a sound card: mono 16-bit capture at 48000 Hz into a looping ring of 20 blocks of 960
// samples. Each 10 ms tick takes at most one finished block, converts it to float, decimates it 3:1 to 320
// samples at 16000 Hz and hands it to the lane.

#include "audio/devices/input_device.h"
#include "audio/processing/resampler.h"
#include "foundation/printf_format.h"
#include "platform/sound_system.h"

#include <memory>

class DXInputDevice : public InputDevice {
public:
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kBlockSamples = 960;
    static constexpr uint32_t kBlockCount = 20;

    DXInputDevice();
    DXInputDevice(const std::string& description, const platform::SoundDeviceId& deviceId, uint32_t id);
    ~DXInputDevice() override;

    int32_t Init(CaptureLane* lane, uint32_t subDevice) override;
    void CopyFrom(const InputDevice& other) override;
    InputDevice* Clone() override;
    int32_t RecTick() override;
    int32_t StartRec() override;
    void StopRec() override;
    void RaiseMinimumVolume(float fraction) override;
    void PrintStatus(FileIO& out) override;
    // The sound layer answers "no device" for the capture buffer of a device that left the system.
    bool StreamGone() override;

    uint32_t ReadOffset() const { return readOffset_; }

private:
    int32_t CreateCaptureBuffer(uint32_t blockBytes, uint32_t blockCount, const platform::WaveFormat& format);
    platform::SoundDeviceId SoundId() const;
    void Log(int32_t level, const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(4, 5);

    std::unique_ptr<platform::SoundCaptureDevice> capture_;
    std::unique_ptr<platform::SoundBuffer> captureBuffer_;
    uint32_t blockBytes_ = kBlockSamples * 2;
    uint32_t readOffset_ = 0;
    std::unique_ptr<Resampler> resampler_;
    uint32_t rate_ = kRate;
    uint32_t blockSamples_ = kBlockSamples;
    uint32_t blockCount_ = kBlockCount;
};

// The identifier of a sound-card device: the tag, the 16 bytes of the card's identifier and 4 zero bytes.
DeviceGUID SoundDeviceGuid(const char (&tag)[5], const platform::SoundDeviceId& deviceId);
platform::SoundDeviceId SoundIdOfGuid(const DeviceGUID& guid);
