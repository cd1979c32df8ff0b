// A lane control without devices: nothing to acquire, no lane values.
#include "engine/lane_control.h"

#include <cmath>

namespace {
// This is -100 dB, the level reported for a missing lane; the AGC gain doubles it to -200 dB.
const float kSilentDecibels = 10.0f * std::log10(1e-10f);
}

EngineResult LaneControl::AcquireOutputLane(uint32_t, uint32_t, WendEngine*, uint32_t,
                                            WendClientPrivate::OutputLane** out) {
    // The out pointer is cleared, so a caller that ignores the error still sees no lane.
    if (out) *out = nullptr;
    return ENGINE_INVALID_DEVICE;
}

EngineResult LaneControl::AcquireInputLane(uint32_t, uint32_t, WendEngine*, InputLane** out) {
    if (out) *out = nullptr;
    return ENGINE_INVALID_DEVICE;
}

void LaneControl::TickPlayback(uint32_t) {}

// This reports success but never writes *bufferId, so a caller must not read it as a clip id.
EngineResult LaneControl::PlayWav(uint32_t, const WavClip&, uint32_t*) { return ENGINE_OK; }

void LaneControl::StopWav(uint32_t, uint32_t) {}

void LaneControl::StopWavs(uint32_t) {}

void LaneControl::RaiseMinimumVolume(InputLane*, float) {}
void LaneControl::SetAudioLogging(InputLane*, bool) {}
void LaneControl::SetSuppression(InputLane*, bool) {}
// Without devices, suppression always reads as off.
bool LaneControl::GetSuppression(InputLane*) { return false; }
void LaneControl::RestartEchoAdaptation(InputLane*) {}
float LaneControl::GetNoiseLevel(InputLane*) { return kSilentDecibels; }
float LaneControl::GetEchoLevel(InputLane*) { return kSilentDecibels; }
float LaneControl::GetAGCGain(InputLane*) { return 2.0f * kSilentDecibels; }
float LaneControl::GetVoiceLevel(InputLane*) { return kSilentDecibels; }
float LaneControl::GetRefLevel(InputLane*) { return kSilentDecibels; }
float LaneControl::GetInLevel(InputLane*) { return kSilentDecibels; }
float LaneControl::GetOutLevel(InputLane*) { return kSilentDecibels; }
bool LaneControl::GetVoiceActivity(InputLane*) { return false; }
// With no device to lose, an input device is never reported gone.
bool LaneControl::InputDeviceGone(InputLane*) { return false; }

// The dump functions write nothing, so a dump made through this control holds no device lines.
void LaneControl::DumpDevices(FileIO*) {}
void LaneControl::DumpInputLane(InputLane*, FileIO*) {}
void LaneControl::PrintOutputStatus(uint32_t, FileIO*) {}
