#pragma once
// The base of every playback device. As with capture devices, the device manager keeps templates and an
// output lane owns an initialised clone; the engine drives it: PlayOutput for every rendered 60 ms frame,
// PlayTick then WavTick every 10 ms, reset_buffers when playback must be realigned. The device also plays
// the game's WAV clips, one WavBuffer per playing clip, keeping finished buffers for reuse.

#include "audio/devices/device_types.h"
#include "audio/devices/wav_buffer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

class FileIO;
class Logger;
struct OutputLaneLink;

class OutputDevice {
public:
    static constexpr size_t kMaxFinishedBuffers = 9;
    static constexpr uint32_t kMaxClipChannels = 8;

    OutputDevice();
    OutputDevice(const std::string& name, uint32_t id, uint32_t type);
    virtual ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    // Copies what CopyFrom copies and the device manager's two flag bytes.
    OutputDevice& operator=(const OutputDevice& other);

    virtual void Destroy();
    virtual uint32_t ReservedValue();
    virtual std::string ReservedText(uint32_t index);
    virtual uint32_t GetState();
    // Stores lane and channels, takes the logger of the lane's engine and makes the device live.
    virtual int32_t Init(OutputLaneLink* lane, uint32_t subDevice, uint32_t channels);
    // Copies id, guid, name and type; the copy is not live.
    virtual void CopyFrom(const OutputDevice& other);
    virtual OutputDevice* Clone() = 0;
    virtual uint32_t GetSampleRate() = 0;
    // True when starting failed.
    virtual bool StartPlay() = 0;
    virtual void StopPlay() = 0;
    // One rendered frame: planar floats at 16000 Hz, count over all channels.
    virtual bool PlayOutput(const float* samples, uint32_t count) = 0;
    virtual int32_t PlayTick() = 0;
    virtual int32_t reset_buffers() = 0;
    // Ticks the playing clips and moves the ended ones to the finished queue.
    virtual void WavTick();
    virtual WavBuffer* CreateWavBuffer(uint32_t bytes, const WavFormat& format, OutputLaneLink* owner) = 0;
    virtual void PrintStatus(FileIO& out);
    virtual void SetState(uint32_t index);

    // Starts a clip (format 0: 16-bit, 1: float). 1 for an unknown format or a channel count outside 1 to 8;
    // 0 without playing when the device makes no clip buffers; the clip buffer's result when it cannot start.
    // callback(buffer id, userData) follows once through the engine's deferred calls when a started clip ends.
    int32_t PlayWav(const void* data, uint32_t size, uint32_t format, uint32_t rate, uint32_t channels,
                    int32_t playCount, float volume, uint32_t* idOut, WavCompletion callback, void* userData);
    void StopWav(uint32_t bufferId);
    // Stops every playing clip, so that each posts its end before the device goes.
    void StopWavs();
    void DeleteWavBuffers();

    std::string GetName() const { return name_; }
    uint32_t GetId() const { return id_; }
    const DeviceGUID& GetGuid() const { return guid_; }
    uint32_t GetType() const { return type_; }
    uint32_t GetChannels() const { return channels_; }
    bool IsLive() const { return live_ != 0; }
    size_t PlayingClipCount() const { return wavBuffers_.size(); }
    size_t FinishedClipCount() const { return finishedBuffers_.size(); }

    uint8_t managerFlags[2] = {0, 0};  // the device manager's, under its lock; no device touches them

protected:
    std::shared_ptr<Logger> logger_;
    OutputLaneLink* lane_ = nullptr;
    uint32_t id_ = 0;
    DeviceGUID guid_;
    std::string name_;
    uint32_t type_ = kDeviceTypeGenericOutput;
    uint32_t channels_ = 2;
    uint8_t live_ = 0;
    std::map<uint32_t, std::unique_ptr<WavBuffer>> wavBuffers_;
    std::deque<std::unique_ptr<WavBuffer>> finishedBuffers_;
};
