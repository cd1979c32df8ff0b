#pragma once
// What the audio engine asks of the device manager and of the devices behind the lanes it holds. The
// process-wide device manager implements this and keeps the lane objects; the engine keeps a pointer to
// each lane it holds and addresses output lanes by id.
//
// The operations added after the first ones have defaults that suit a stand-in without devices: nothing
// can be acquired, input-lane values read as a missing lane's, clips make no buffers.

#include "engine/engine_result.h"

#include <cstdint>

class FileIO;
class InputLane;
class WendEngine;
namespace WendClientPrivate {
struct OutputLane;
}

// One WAV clip for an output lane's device: the samples are copied by the device before PlayWav returns.
struct WavClip {
    const void* data = nullptr;
    uint32_t size = 0;    // bytes
    uint32_t format = 0;  // 0: 16-bit integers, 1: 32-bit floats
    uint32_t rate = 0;
    uint32_t channels = 0;
    int32_t play_count = 0;
    float volume = 0.0f;
    void (*completion)(uint32_t bufferId, void* user) = nullptr;  // queued on the engine when the clip stops
    void* user = nullptr;
};

class LaneControl {
public:
    virtual ~LaneControl() = default;

    // Output lanes: the lane device's playback start (non-zero is failure) and stop, and giving the lane back.
    virtual EngineResult StartPlay(uint32_t outputLaneId) = 0;
    virtual void StopPlay(uint32_t outputLaneId) = 0;
    virtual EngineResult ReleaseOutputLane(uint32_t outputLaneId, WendEngine* engine) = 0;
    // Hands the lane's device one rendered planar block (count = channels x block size); its result is not
    // looked at.
    virtual void PlayOutput(uint32_t outputLaneId, const float* samples, uint32_t count) = 0;
    // Empties the lane device's queued audio; returns the number of samples it added to its buffers.
    virtual uint32_t ResetBuffers(uint32_t outputLaneId) = 0;

    // Input lanes: adding the engine to and removing it from the lane's recording set, and giving it back.
    virtual EngineResult StartCapture(uint32_t inputLaneId, WendEngine* engine) = 0;
    virtual EngineResult StopCapture(uint32_t inputLaneId, WendEngine* engine) = 0;
    virtual EngineResult ReleaseInputLane(uint32_t inputLaneId, WendEngine* engine) = 0;

    // A new output lane on the listed output device with that index, initialised for the sub-device and
    // channel count; 23 for an unknown index, the device's result when it cannot be initialised.
    virtual EngineResult AcquireOutputLane(uint32_t deviceIndex, uint32_t subDevice, WendEngine* engine,
                                           uint32_t channels, WendClientPrivate::OutputLane** out);
    // The input lane of the listed input device with that index, made for the first engine and shared by
    // the later ones.
    virtual EngineResult AcquireInputLane(uint32_t deviceIndex, uint32_t subDevice, WendEngine* engine,
                                          InputLane** out);

    // The 10 ms playback work of an output lane's device: its PlayTick, then its WavTick.
    virtual void TickPlayback(uint32_t outputLaneId);
    // Starts a clip on the lane's device: its result, and the clip buffer's id in *bufferId when one plays.
    virtual EngineResult PlayWav(uint32_t outputLaneId, const WavClip& clip, uint32_t* bufferId);
    // Stops a playing clip of the lane's device; its completion is queued and the buffer kept for reuse.
    virtual void StopWav(uint32_t outputLaneId, uint32_t bufferId);
    // Stops every playing clip of the lane's device.
    virtual void StopWavs(uint32_t outputLaneId);

    // Input-lane pass-throughs. A null lane: the levels read -100 dB (the gain -200 dB), no voice activity.
    virtual void RaiseMinimumVolume(InputLane* lane, float fraction);
    virtual void SetAudioLogging(InputLane* lane, bool on);
    virtual void SetSuppression(InputLane* lane, bool on);
    virtual bool GetSuppression(InputLane* lane);
    virtual void RestartEchoAdaptation(InputLane* lane);
    virtual float GetNoiseLevel(InputLane* lane);
    virtual float GetEchoLevel(InputLane* lane);
    virtual float GetAGCGain(InputLane* lane);
    virtual float GetVoiceLevel(InputLane* lane);
    virtual float GetRefLevel(InputLane* lane);
    virtual float GetInLevel(InputLane* lane);
    virtual float GetOutLevel(InputLane* lane);
    virtual bool GetVoiceActivity(InputLane* lane);
    // Whether the lane's device left the system: its stream never delivers again (a null lane: false).
    virtual bool InputDeviceGone(InputLane* lane);

    // The state dump: every listed device, the dump of one input lane, and the status line of an output lane's
    // device. A stand-in writes nothing.
    virtual void DumpDevices(FileIO* file);
    virtual void DumpInputLane(InputLane* lane, FileIO* file);
    virtual void PrintOutputStatus(uint32_t outputLaneId, FileIO* file);
};
