// The engine's hold on the device manager's lanes: output lanes with their render hosts, input lanes, the
// default lane and the routes of received streams, and the per-lane settings.
#include "engine/wend_engine.h"

#include "audio/lanes/input_lane.h"
#include "engine/device_manager.h"

namespace {

// Pairs the render host's output mode with the channel count requested from the device manager for
// the lane.
struct RenderLayout {
    OutputMode mode;
    uint32_t channels;
};

// Render type to the render host's output mode and the lane's channel count; unknown types render for
// headphones.
RenderLayout LayoutOf(uint32_t renderType) {
    switch (renderType) {
        // For example, type 2 gives mode 3 with 5 channels. Type 3, which `GetRenderType` reports
        // for an unknown lane, falls to the default here.
        case 1: return {2, 1};
        case 2: return {3, 5};
        case 4: return {1, 2};
        case 5: return {4, 7};
        default: return {0, 2};
    }
}

// The floor that `AddInputLane` asks the device manager to raise each new input lane's volume to.
constexpr float kMinimumMicVolume = 0.2f;

}  // namespace

// An output lane is one per device for this engine. A second request for the same device returns
// the existing id with its use count raised, provided the render type matches. Otherwise a lane is
// acquired with the layout's channel count, a render host is set up with the packet block size and
// the layout's mode, and the entry is registered. Playback starts at once only if the engine is
// running. `laneId` may be null.
EngineResult WendEngine::SetupOutputLane(uint32_t deviceIndex, uint32_t subDevice, uint32_t renderType,
                                         uint32_t* laneId) {
    ScopedLock main(&mainLock_);
    uint32_t shared = 0;
    if (OutputLaneEntry* entry = laneTable_.OutputOnDevice(deviceIndex, &shared)) {
        if (entry->render_type != renderType) {
            if (logger_) {
                logger_->Error("WendEngine::SetupOutputLane",
                               "Multiple lanes for the same device with different rendertypes is not supported.\n");
            }
            return ENGINE_LANE_CONFLICT;
        }
        // Each reuse must be paired with a `RemoveOutputLane` call; teardown happens only when the
        // count falls to zero.
        ++entry->lane->useCount;
        if (laneId) *laneId = shared;
        return ENGINE_OK;
    }

    const RenderLayout layout = LayoutOf(renderType);
    WendClientPrivate::OutputLane* lane = nullptr;
    if (!lanes_) return ENGINE_INVALID_DEVICE;
    const EngineResult acquired = lanes_->AcquireOutputLane(deviceIndex, subDevice, this, layout.channels, &lane);
    if (acquired != ENGINE_OK) return acquired;
    // A success that still leaves no lane is reported as out of memory.
    if (!lane) return ENGINE_NO_MEMORY;
    const uint32_t id = lane->LaneId();
    if (laneId) *laneId = id;

    OutputLaneEntry entry;
    entry.lane = lane;
    entry.device_index = deviceIndex;
    // A host that refuses the block size or mode keeps its error and renders silence; the lane still stands.
    entry.render_host = std::make_unique<RenderHost>();
    entry.render_host->Initialise(static_cast<int32_t>(config_.output_format.samples_per_packet), layout.mode);
    entry.render_host->SetRecorderId(static_cast<int32_t>(owner_));
    entry.render_host->SetInputLogging(laneTable_.AudioLogging());
    entry.render_host->SetOutputLogging(laneTable_.AudioLogging());
    entry.render_type = renderType;
    // A new lane starts in room mode 0, at full volume and unmuted.
    entry.room_mode = 0;
    entry.channels = layout.channels;
    entry.volume = 1.0f;
    entry.muted = false;
    laneTable_.AddOutput(id, std::move(entry));

    // The new lane becomes the default only when there is no default yet or it is the sole lane; a
    // later lane never displaces an existing default.
    if (laneTable_.DefaultOutput() == 0 || laneTable_.Outputs().size() == 1) laneTable_.SetDefaultOutput(id);
    if (running_) lanes_->StartPlay(id);
    return ENGINE_OK;
}

EngineResult WendEngine::RemoveOutputLane(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    OutputLaneEntry* found = laneTable_.Output(laneId);
    if (!found) return ENGINE_NO_LANE;
    // While other users of a shared lane remain, only the count drops and the lane keeps playing.
    if (found->lane && --found->lane->useCount > 0) return ENGINE_OK;
    if (lanes_) {
        // Clips still playing end now and report it, rather than vanish with the device.
        lanes_->StopWavs(laneId);
        lanes_->StopPlay(laneId);
    }
    // The render host is destroyed before the lane is handed back to the device manager and the
    // entry is dropped.
    found->render_host.reset();
    if (lanes_) lanes_->ReleaseOutputLane(laneId, this);
    laneTable_.RemoveOutput(laneId);
    return ENGINE_OK;
}

// Unlike output lanes, input lanes carry no use count: every call acquires from the device
// manager. Capture starts at once only while the engine is running.
EngineResult WendEngine::AddInputLane(uint32_t deviceIndex, uint32_t subDevice, uint32_t* laneId) {
    ScopedLock main(&mainLock_);
    if (!lanes_) return ENGINE_INVALID_DEVICE;
    InputLane* lane = nullptr;
    const EngineResult acquired = lanes_->AcquireInputLane(deviceIndex, subDevice, this, &lane);
    if (acquired != ENGINE_OK) return acquired;
    if (!lane) return ENGINE_NO_MEMORY;
    const uint32_t id = lane->GetLaneId();
    if (laneId) *laneId = id;
    // Raises the lane's volume to at least 0.2.
    lanes_->RaiseMinimumVolume(lane, kMinimumMicVolume);
    // A lane made now logs nothing yet; one that other engines share keeps what they record, so only logging of
    // this engine's own is applied.
    if (laneTable_.AudioLogging()) lanes_->SetAudioLogging(lane, true);
    laneTable_.AddInput(id, lane);
    if (running_) lanes_->StartCapture(id, this);
    return ENGINE_OK;
}

EngineResult WendEngine::RemoveInputLane(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    if (!laneTable_.HasInput(laneId)) return ENGINE_NO_LANE;
    if (lanes_) {
        // Capture is stopped before the lane is released.
        lanes_->StopCapture(laneId, this);
        lanes_->ReleaseInputLane(laneId, this);
    }
    laneTable_.RemoveInput(laneId);
    // Without a microphone there is no level to report, nor anything sent.
    if (laneTable_.Inputs().empty()) link_.ClearInputLevels();
    return ENGINE_OK;
}

bool WendEngine::InputLaneGone(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    const InputLaneEntry* found = laneTable_.Input(laneId);
    // False for a lane this engine does not hold, or when there is no device manager.
    return found && lanes_ && lanes_->InputDeviceGone(found->lane);
}

WendClientPrivate::OutputLane* WendEngine::GetOutputLane(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    const OutputLaneEntry* found = laneTable_.Output(laneId);
    return found ? found->lane : nullptr;
}

InputLane* WendEngine::GetInputLane(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    const InputLaneEntry* found = laneTable_.Input(laneId);
    return found ? found->lane : nullptr;
}

uint32_t WendEngine::GetRenderType(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    const OutputLaneEntry* found = laneTable_.Output(laneId);
    // An unknown lane reports render type 3.
    return found ? found->render_type : 3;
}

// Three forms. Lane 0 removes the route for `key`, and fails with a bad parameter if no such route
// exists. Key 0 makes the lane the default output. Any other key routes streams with that key to
// the lane. For example, (5, 0) makes lane 5 the default, and (0, 7) drops route 7. The receive
// path picks a stream's lane through `LaneFor` on its payload flags.
EngineResult WendEngine::SetOutputRoute(uint32_t laneId, uint8_t key) {
    ScopedLock main(&mainLock_);
    if (laneId == 0) return laneTable_.RemoveRoute(key) ? ENGINE_OK : ENGINE_BAD_PARAMETER;
    if (!laneTable_.HasOutput(laneId)) return ENGINE_NO_LANE;
    if (key == 0) {
        laneTable_.SetDefaultOutput(laneId);
    } else {
        laneTable_.SetRoute(key, laneId);
    }
    return ENGINE_OK;
}

EngineResult WendEngine::SetVolume(uint32_t laneId, float volume) {
    ScopedLock main(&mainLock_);
    OutputLaneEntry* found = laneTable_.Output(laneId);
    if (!found) return ENGINE_NO_LANE;
    found->volume = volume;  // kept as given: the output levels count it whole, playback up to the host's range
    return ENGINE_OK;
}

EngineResult WendEngine::SetMute(uint32_t laneId, bool muted) {
    ScopedLock main(&mainLock_);
    OutputLaneEntry* found = laneTable_.Output(laneId);
    if (!found) return ENGINE_NO_LANE;
    found->muted = muted;
    return ENGINE_OK;
}

EngineResult WendEngine::SetRoomMode(uint32_t laneId, uint32_t roomMode) {
    ScopedLock main(&mainLock_);
    OutputLaneEntry* found = laneTable_.Output(laneId);
    if (!found) return ENGINE_NO_LANE;
    // Only modes 1 and 2 are kept; any other value, such as 3, is stored as 0.
    found->room_mode = roomMode == 1 || roomMode == 2 ? roomMode : 0;
    return ENGINE_OK;
}

EngineResult WendEngine::SetPauseSendAudio(uint32_t laneId, bool pause) {
    ScopedLock main(&mainLock_);
    InputLaneEntry* found = laneTable_.Input(laneId);
    if (!found) return ENGINE_NO_LANE;
    found->pause_send_audio = pause;
    return ENGINE_OK;
}

// The stored flag is what render hosts and input lanes created later pick up. Here it is applied
// only to the input lanes already held; existing render hosts keep their setting.
void WendEngine::SetAudioLogging(bool on) {
    ScopedLock main(&mainLock_);
    laneTable_.SetAudioLogging(on);
    if (!lanes_) return;
    for (auto& [id, entry] : laneTable_.Inputs()) lanes_->SetAudioLogging(entry.lane, on);
}

EngineResult WendEngine::SetEchoSuppression(uint32_t inputLaneId, bool on) {
    ScopedLock main(&mainLock_);
    InputLaneEntry* found = laneTable_.Input(inputLaneId);
    if (!found) return ENGINE_NO_LANE;
    if (lanes_) lanes_->SetSuppression(found->lane, on);
    return ENGINE_OK;
}

bool WendEngine::GetEchoSuppression(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    InputLaneEntry* found = laneTable_.Input(inputLaneId);
    // An unknown lane, or no device manager, reports suppression as on.
    if (!found || !lanes_) return true;
    return lanes_->GetSuppression(found->lane);
}

EngineResult WendEngine::RestartEchoAdaptation(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    InputLaneEntry* found = laneTable_.Input(inputLaneId);
    if (!found) return ENGINE_NO_LANE;
    if (lanes_) lanes_->RestartEchoAdaptation(found->lane);
    return ENGINE_OK;
}

// The level family: the device manager's value for the lane, 0 for a lane the engine does not hold.
#define WEND_LANE_VALUE(Name, Type, Missing)                                  \
    Type WendEngine::Name(uint32_t inputLaneId) {                             \
        ScopedLock main(&mainLock_);                                          \
        InputLaneEntry* found = laneTable_.Input(inputLaneId);                \
        if (!found || !lanes_) return Missing;                                \
        return lanes_->Name(found->lane);                                     \
    }

// `GetVoiceActivity` reports false instead of 0 for a lane the engine does not hold.
WEND_LANE_VALUE(GetNoiseLevel, float, 0.0f)
WEND_LANE_VALUE(GetEchoLevel, float, 0.0f)
WEND_LANE_VALUE(GetAGCGain, float, 0.0f)
WEND_LANE_VALUE(GetVoiceLevel, float, 0.0f)
WEND_LANE_VALUE(GetRefLevel, float, 0.0f)
WEND_LANE_VALUE(GetInLevel, float, 0.0f)
WEND_LANE_VALUE(GetOutLevel, float, 0.0f)
WEND_LANE_VALUE(GetVoiceActivity, bool, false)

#undef WEND_LANE_VALUE
