#pragma once
// The operating system's recording level of a capture device, addressed by the device's name.
//
// Every call picks a path anew: the endpoint-volume view when the system's major version is 6, the mixer
// view otherwise (platform/capture_mixer.h). Nothing is cached and no error reaches the caller: a name that
// matches no device reads -1 and writes nothing.

#include <cstdint>
#include <string>

namespace platform {
struct WaveInMixer;
struct MixerLine;
}

struct SelectedSource {
    int32_t index = -1;  // -1 when no item is selected
    std::string name;
};

// Level in percent, or -1.
int32_t GetMicrophoneVolume(const std::string& deviceName);
void SetMicrophoneVolume(const std::string& deviceName, int32_t percent);
// Multiplies the level by factor, kept within low and high (fractions of full scale), and writes it only
// when the percentage changes.
void AdjustMicrophoneVolume(const std::string& deviceName, float factor, float low, float high);
// Raises the level to at least fraction (0 < fraction < 1) of full scale.
void RaiseMicrophoneVolume(const std::string& deviceName, float fraction);

// The two paths, for callers that must name one.
int32_t EndpointGetMicrophoneVolume(const std::string& deviceName);
void EndpointSetMicrophoneVolume(const std::string& deviceName, int32_t percent);
int32_t MixerGetMicrophoneVolume(const std::string& deviceName);
void MixerSetMicrophoneVolume(const std::string& deviceName, int32_t percent);

// The recording volume control of wave-in device i's mixer, or -1.
int64_t FindMixerVolumeControl(uint32_t waveInIndex);
// The item selected by the destination's source-selection controls (the last such control with a selection).
SelectedSource FindSelectedRecordingSource(const platform::WaveInMixer& mixer, const platform::MixerLine& destination);

// True when the system reports major version 6, which selects the endpoint path.
bool UsesEndpointVolumePath();
