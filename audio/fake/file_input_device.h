#pragma once
// A fake microphone that plays a Sun AU file (mono 32-bit float at 16000 Hz) into the capture path at the pace
// of the wall clock, 320 samples a block, replaying it from the start as often as the play count allows
// (negative: without end). The file is untrusted: every header field is checked before a sample is read.

#include "audio/devices/audio_format.h"
#include "audio/devices/input_device.h"
#include "audio/fake/fake_device_manager.h"
#include "audio/fake/pacing_state.h"

#include <cstdio>
#include <memory>

class FileInputDevice : public InputDevice {
public:
    FileInputDevice();
    FileInputDevice(uint32_t id, const FileInputDeviceDef& definition);
    ~FileInputDevice() override;

    // Checks a definition before the registry keeps it: 0, 27, 30 or a header result.
    static int32_t Validate(const FileInputDeviceDef& definition);
    // Reads and checks the header at the file's position and moves to the first sample: 0 or 31 to 34.
    static int32_t ReadAuHeader(FILE* file, const FileInputDeviceDef& definition);

    int32_t Init(CaptureLane* lane, uint32_t subDevice) override;
    void CopyFrom(const InputDevice& other) override;
    InputDevice* Clone() override;
    int32_t RecTick() override;
    int32_t StartRec() override;
    void StopRec() override { running_ = 0; }
    void RaiseMinimumVolume(float) override {}

    int32_t RemainingPlays() const { return remainingPlays_; }
    bool HasOpenFile() const { return file_ != nullptr; }

    const FileInputDeviceDef& Definition() const { return definition_; }

private:
    int32_t HandleEof();
    bool DefinitionGone(const char* operation);
    void CloseFile();
    // One block from the file; false (with *result) when the file ran short.
    bool ProduceBlock(int32_t* result);

    AudioFormat format_ = FakeInputAudioFormat();
    FileInputDeviceDef definition_;
    uint8_t running_ = 0;
    int32_t remainingPlays_ = -1;
    FILE* file_ = nullptr;
    PacingState pacing_{1};
};
