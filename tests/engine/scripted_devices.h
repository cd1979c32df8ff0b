#pragma once
// A device manager whose machine holds scripted devices: a speaker that records what the engine asks of it
// and plays WAV clips for a number of playback ticks, and a microphone that delivers one 320-sample block per
// capture pass. Clones share the script of their template, so a test sees what every lane's device did.

#include "audio/fake/fake_device_manager.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/input_lane.h"
#include "audio/lanes/output_lane_link.h"
#include "engine/device_manager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scripted {

// What the devices of one name did. The capture and playback ticks may run on another thread.
struct Script {
    std::mutex mutex;
    std::vector<std::string> calls;
    bool failStart = false;
    bool failInit = false;
    float raisedTo = 0.0f;
    std::atomic<int> playTicks{0};
    std::atomic<int> framesPlayed{0};
    std::atomic<int> captureBlocks{0};

    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
};

// Plays for play-count WAV ticks, then ends; stopping ends it at once. Either way the completion is posted.
class Clip : public WavBuffer {
public:
    using WavBuffer::WavBuffer;
    int32_t Play(const void* data, uint32_t size, uint32_t, int32_t playCount, float, WavCompletion callback,
                 void* userData) override {
        if (!StoreClip(data, size)) return 16;
        callback_ = callback;
        userData_ = userData;
        ticksLeft_ = playCount;
        playing_ = 1;
        return 0;
    }
    void Tick() override {
        if (playing_ && --ticksLeft_ <= 0) PostCompletion();
    }
    void Stop() override { PostCompletion(); }

private:
    int32_t ticksLeft_ = 0;
};

class Speaker : public OutputDevice {
public:
    Speaker(std::shared_ptr<Script> script, const std::string& name, uint32_t id)
        : OutputDevice(name, id, kDeviceTypeOutput | kDeviceTypeGenericOutput), script_(std::move(script)) {
        guid_ = MakeFakeDeviceGuid("TSPK", name);
    }
    OutputDevice* Clone() override {
        auto* copy = new Speaker(script_, name_, id_);
        copy->CopyFrom(*this);
        return copy;
    }
    int32_t Init(OutputLaneLink* lane, uint32_t subDevice, uint32_t channels) override {
        if (script_->failInit) return 6;
        script_->Note("Init " + std::to_string(subDevice) + " " + std::to_string(channels));
        return OutputDevice::Init(lane, subDevice, channels);
    }
    uint32_t GetSampleRate() override { return 16000; }
    bool StartPlay() override {
        script_->Note("StartPlay " + std::to_string(lane_ ? lane_->outputId : 0));
        return script_->failStart;
    }
    void StopPlay() override { script_->Note("StopPlay " + std::to_string(lane_ ? lane_->outputId : 0)); }
    bool PlayOutput(const float*, uint32_t count) override {
        if (count) ++script_->framesPlayed;
        return true;
    }
    int32_t PlayTick() override { return ++script_->playTicks, 0; }
    int32_t reset_buffers() override { return 0; }
    WavBuffer* CreateWavBuffer(uint32_t, const WavFormat& format, OutputLaneLink* owner) override {
        return new Clip(format, owner);
    }

private:
    std::shared_ptr<Script> script_;
};

class Mic : public InputDevice {
public:
    Mic(std::shared_ptr<Script> script, const std::string& name, uint32_t id)
        : InputDevice(id, name, kDeviceTypeCapture), script_(std::move(script)) {
        guid_ = MakeFakeDeviceGuid("TMIC", name);
    }
    InputDevice* Clone() override {
        auto* copy = new Mic(script_, name_, id_);
        copy->CopyFrom(*this);
        return copy;
    }
    int32_t RecTick() override {
        if (!running_ || !lane_) return 0;
        ++script_->captureBlocks;
        auto block = std::make_unique<float[]>(InputLane::kBlockSamples);
        for (uint32_t i = 0; i < InputLane::kBlockSamples; ++i) block[i] = (i % 40 < 20) ? 0.25f : -0.25f;
        lane_->ProcessCapturedData(InputLane::kBlockSamples, std::move(block));
        return 0;
    }
    int32_t StartRec() override {
        script_->Note("StartRec");
        running_ = true;
        return 0;
    }
    void StopRec() override {
        script_->Note("StopRec");
        running_ = false;
    }
    void RaiseMinimumVolume(float fraction) override { script_->raisedTo = fraction; }

private:
    std::shared_ptr<Script> script_;
    bool running_ = false;
};

// The machine's devices are the ones added to it; they stay the same objects across refreshes.
class Manager : public WendClientPrivate::DeviceManager {
public:
    explicit Manager(TickManager* ticks = nullptr) : DeviceManager(nullptr, ticks) {}

    uint32_t AddSpeaker(const std::string& name, std::shared_ptr<Script> script) {
        auto device = WendClientPrivate::ShareDevice<OutputDevice>(new Speaker(script, name, uint32_t(NextDeviceId())));
        speakers_[device->GetId()] = device;
        Refresh();
        return device->GetId();
    }
    uint32_t AddMic(const std::string& name, std::shared_ptr<Script> script) {
        auto device = WendClientPrivate::ShareDevice<InputDevice>(new Mic(script, name, uint32_t(NextDeviceId())));
        mics_[device->GetId()] = device;
        Refresh();
        return device->GetId();
    }

protected:
    WendClientPrivate::InputDeviceMap EnumerateCaptureDevices() override { return mics_; }
    WendClientPrivate::OutputDeviceMap EnumeratePlaybackDevices() override { return speakers_; }

private:
    WendClientPrivate::InputDeviceMap mics_;
    WendClientPrivate::OutputDeviceMap speakers_;
};

// The process-wide services the lanes reach while a test runs.
struct Services {
    EchoReferenceHub hub;
    explicit Services(WendClientPrivate::DeviceManager& manager) {
        SetEchoReferenceHub(&hub);
        SetDeviceStateMaps(&manager.StateMaps());
    }
    ~Services() {
        SetDeviceStateMaps(nullptr);
        SetEchoReferenceHub(nullptr);
    }
};

}  // namespace scripted
