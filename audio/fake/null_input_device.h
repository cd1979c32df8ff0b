#pragma once
// A fake microphone that delivers silence at the pace of the wall clock: 50 blocks of 320 zeros a second.
// It answers 25 once its definition has been removed from the fake-device registry.

#include "audio/devices/audio_format.h"
#include "audio/devices/input_device.h"
#include "audio/fake/fake_device_manager.h"
#include "audio/fake/pacing_state.h"

class NULLInputDevice : public InputDevice {
public:
    // A template for Clone: definition "UNNAMED" with the input tag, zero guid until CopyFrom.
    NULLInputDevice();
    NULLInputDevice(uint32_t id, const FakeDeviceDef& definition);

    int32_t Init(CaptureLane* lane, uint32_t subDevice) override;
    void CopyFrom(const InputDevice& other) override;
    InputDevice* Clone() override;
    int32_t RecTick() override;
    int32_t StartRec() override;
    void StopRec() override { running_ = 0; }
    void RaiseMinimumVolume(float) override {}

    bool IsRunning() const { return running_ != 0; }

    const FakeDeviceDef& Definition() const { return definition_; }

private:
    bool DefinitionGone(const char* operation);

    AudioFormat format_ = FakeInputAudioFormat();
    FakeDeviceDef definition_;
    uint8_t running_ = 0;
    PacingState pacing_{1};
};
