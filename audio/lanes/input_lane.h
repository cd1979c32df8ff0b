#pragma once
// One capture device shared by every engine that records from it. The lane owns its device and its voice
// processor; each 320-sample block the device delivers is cleaned against the echo reference, the
// processor's requests for a louder or quieter microphone are carried out, and every three cleaned blocks
// (960 samples, 60 ms) go to the engines as one frame: the frame itself to a single registered engine, or a
// copy to each recording engine that accepts capture from this lane, in ascending order of identity.
//
// The lane has no lock: the device manager calls every operation under its own lock (lock order: device
// manager, echo-reference hub, engine capture queue).

#include "audio/lanes/capture_lane.h"
#include "audio/processing/voice_processor.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class AudioEngineLink;
class FileIO;
class InputDevice;
class Logger;

class InputLane : public CaptureLane {
public:
    static constexpr uint32_t kBlockSamples = 320;
    static constexpr uint32_t kFrameSamples = 960;
    // Deregister's result when the last engine left and the lane deleted itself.
    static constexpr int32_t kLaneDeleted = 9;
    static constexpr int32_t kNotRegistered = 1;

    // Takes the device (a fresh clone) and registers the lane as a reader of the echo-reference hub.
    InputLane(uint32_t laneId, InputDevice* device);
    ~InputLane() override;
    InputLane(const InputLane&) = delete;
    InputLane& operator=(const InputLane&) = delete;

    // The first engine's logger becomes the lane's and the device's.
    void Register(AudioEngineLink* engine);
    // kLaneDeleted when that was the last engine: the lane has deleted itself and the caller must drop it.
    int32_t Deregister(AudioEngineLink* engine);
    // Starts the device for the first recording engine, and again for a later one while a start has failed.
    int32_t StartCapture(AudioEngineLink* engine);
    int32_t StopCapture(AudioEngineLink* engine);

    void ProcessCapturedData(uint32_t count, std::unique_ptr<float[]> samples) override;
    std::shared_ptr<Logger> GetLogger() override { return logger_; }
    void Dump(FileIO& file);
    std::string GetDeviceName() const;
    // Stores a logger in the device alone.
    void SetDeviceLogger(std::shared_ptr<Logger> logger);

    uint32_t GetLaneId() const { return laneId_; }
    InputDevice* GetDevice() { return device_; }
    VoiceProcessor& GetVoiceProcessor() { return processor_; }
    bool IsRegistered(AudioEngineLink* engine) const { return registered_.count(engine) != 0; }
    bool IsRecording(AudioEngineLink* engine) const { return recording_.count(engine) != 0; }
    bool IsDeviceRunning() const { return deviceRunning_; }

private:
    void HandOn(uint8_t overload, float level);
    void SetLoggers(std::shared_ptr<Logger> logger);

    std::set<AudioEngineLink*> registered_;
    std::set<AudioEngineLink*> recording_;
    InputDevice* device_;
    uint32_t laneId_;
    std::shared_ptr<Logger> logger_;
    VoiceProcessor processor_;
    uint8_t frameVoice_ = 0;
    uint32_t blocksInFrame_ = 0;
    std::unique_ptr<float[]> frame_;
    bool deviceRunning_ = false;
};
