/*
 * Declares the discarding speaker: every play call succeeds without touching the data, and reset
 * has nothing to clear.
 */
#pragma once
// A fake speaker that accepts and discards every frame. It plays no WAV clips.

#include "audio/devices/audio_format.h"
#include "audio/devices/output_device.h"
#include "audio/fake/fake_device_manager.h"

class NULLOutputDevice : public OutputDevice {
public:
    NULLOutputDevice();
    NULLOutputDevice(uint32_t id, const FakeDeviceDef& definition);

    void CopyFrom(const OutputDevice& other) override;
    OutputDevice* Clone() override;
    uint32_t GetSampleRate() override { return format_.rate; }
    // StartPlay returns false and StopPlay does nothing, since there is no stream to start.
    bool StartPlay() override { return false; }
    void StopPlay() override {}
    // Any pointer and count, null and zero included, are accepted and ignored.
    bool PlayOutput(const float*, uint32_t) override { return true; }
    int32_t PlayTick() override;
    int32_t reset_buffers() override { return 0; }
    WavBuffer* CreateWavBuffer(uint32_t bytes, const WavFormat& format, OutputLaneLink* owner) override;

    const FakeDeviceDef& Definition() const { return definition_; }

private:
    AudioFormat format_ = DefaultAudioFormat();
    FakeDeviceDef definition_;
};
