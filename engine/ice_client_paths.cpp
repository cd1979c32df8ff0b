// The client engine's device paths: SetDevice, GetDevice, and the WAV clips that play on a path's lane or
// on a lane of their own.
#include "engine/device_manager.h"
#include "engine/engine_result.h"
#include "engine/ice_client_common.h"
#include "engine/wend_engine.h"
#include "foundation/logger.h"

#include <utility>

namespace WendClientPrivate {

namespace {

constexpr const char* kSetDeviceTag = "ICEClientCommon::SetDevice";
constexpr const char* kPlayWavTag = "ICEClientCommon::PlayWav";

constexpr bool IsOutputRenderType(RenderType type) { return type >= RENDER_MONO && type <= RENDER_71; }

// The render type a clip's own lane gets from the clip's channel count.
RenderType ClipRenderType(uint32_t channels) {
    switch (channels) {
        case 1:
            return RENDER_MONO;
        case 4:
        case 5:
            return RENDER_51;
        case 6:
        case 7:
            return RENDER_71;
        default:
            return RENDER_HEADPHONE;
    }
}

bool IsClipRate(uint32_t rate) {
    for (uint32_t r : {8000u, 16000u, 24000u, 32000u, 44100u, 48000u}) {
        if (rate == r) return true;
    }
    return false;
}

// The device by identifier. One that the lists do not hold yet, such as a fake device made a moment ago, is
// looked for once more after a refresh, as a device-list call would make. Called under the engine's main
// lock, which comes before the device manager's.
template <class Lookup>
auto FindAfterRefresh(DeviceManager* devices, Lookup lookup) -> decltype(lookup()) {
    if (!devices) return nullptr;
    if (auto device = lookup()) return device;
    devices->Refresh();
    return lookup();
}

}  // namespace

ICEError ICEClientCommon::SetDevice(PathFlags paths, DeviceGUID device, int32_t subDevice, RenderType type) {
    ScopedLock hold(&lock_);
    ScopedLock main(engine_->MainLock());
    if ((paths & PATH_INPUT) && (paths & (PATH_SPATIAL | PATH_WALKIE_TALKIE))) return ICE_INVALID_PATH;
    if (paths == PATH_INPUT) return SetInputDevice(device, subDevice);
    return SetOutputDevice(paths, device, subDevice, type);
}

ICEError ICEClientCommon::SetInputDevice(DeviceGUID guid, int32_t subDevice) {
    std::shared_ptr<InputDevice> device = FindAfterRefresh(devices_, [&] { return devices_->GetInputDevice(guid); });
    if (!device) {
        logger_->Error(kSetDeviceTag, "Unknown device\n");
        return ICE_INVALID_DEVICE;
    }
    if (inputLaneId_ != 0 && device->GetId() == inputDeviceIndex_ &&
        device->GetState() == static_cast<uint32_t>(subDevice)) {
        // A lane whose device left the system stays silent for good: the device, back, is opened anew.
        if (!engine_->InputLaneGone(inputLaneId_)) {
            logger_->Warning(kSetDeviceTag, "SetDevice trying to set device to the one currently used, returning\n");
            return ICE_NO_ERROR;
        }
        logger_->Warning(kSetDeviceTag, "Input device %u left the system while in use; opening it again\n",
                         inputDeviceIndex_);
    }
    const uint32_t oldLane = inputLaneId_;
    if (inputLaneId_ != 0) {
        const EngineResult r = engine_->RemoveInputLane(inputLaneId_);
        if (r != ENGINE_OK) {
            logger_->Warning(kSetDeviceTag, "wend_engine->RemoveInputLane(%u) return %d\n", inputLaneId_.load(), r);
        }
        inputLaneId_ = 0;
    }
    uint32_t newLane = 0;
    const EngineResult added = engine_->AddInputLane(device->GetId(), static_cast<uint32_t>(subDevice), &newLane);
    if (added != ENGINE_OK) {
        if (oldLane == 0) return EngineResultToICEError(added);
        uint32_t restored = 0;
        const EngineResult back =
            engine_->AddInputLane(inputDeviceIndex_, static_cast<uint32_t>(inputSubDevice_), &restored);
        if (back == ENGINE_OK) {
            BindInputLane(oldLane, restored);
        } else {
            logger_->Warning(kSetDeviceTag, "Input device %u could not be opened again: %d\n", inputDeviceIndex_, back);
            // Without a lane the test would never be played nor end.
            engine_->StopMicTest(oldLane, ICE_AUDIO_TEST_INTERRUPTED);
        }
        return EngineResultToICEError(added);
    }
    inputDeviceIndex_ = device->GetId();
    inputSubDevice_ = subDevice;
    BindInputLane(oldLane, newLane);
    return ICE_NO_ERROR;
}

void ICEClientCommon::BindInputLane(uint32_t oldLane, uint32_t newLane) {
    inputLaneId_ = newLane;
    EngineResult r = engine_->SetPauseSendAudio(inputLaneId_, micMuted_);
    if (r != ENGINE_OK) logger_->Warning(kSetDeviceTag, "wend_engine->MuteMic returned %d\n", r);
    r = engine_->SetTalkTargets(talkTargets_);
    if (r != ENGINE_OK) logger_->Warning(kSetDeviceTag, "wend_engine->SetTalkingSet returned %d\n", r);
    if (voiceFont_ == kCustomVoiceFont) {
        if (!engine_->SetCustomVoiceFont(customPitch_, customTimbre_)) {
            logger_->Warning(kSetDeviceTag, "wend_engine->SetCustomVoiceFont returned false\n");
        }
    } else if (!engine_->SetVoiceFont(static_cast<uint32_t>(voiceFont_))) {
        logger_->Warning(kSetDeviceTag, "wend_engine->SetVoiceFont returned false\n");
    }
    if (oldLane != 0 && oldLane != newLane) engine_->RenameInputLane(oldLane, newLane);
}

ICEError ICEClientCommon::SetOutputDevice(PathFlags paths, DeviceGUID guid, int32_t subDevice, RenderType type) {
    std::shared_ptr<OutputDevice> device =
        FindAfterRefresh(devices_, [&] { return devices_->GetOutputDevice(guid); });
    if (!device) {
        logger_->Error(kSetDeviceTag, "Unknown device\n");
        return ICE_INVALID_DEVICE;
    }
    if (!IsOutputRenderType(type)) return ICE_INVALID_ENGINE_TYPE;
    const bool selected[2] = {(paths & PATH_SPATIAL) != 0, (paths & PATH_WALKIE_TALKIE) != 0};
    if (!selected[0] && !selected[1]) return ICE_INVALID_PATH;
    const uint32_t deviceIndex = device->GetId();
    for (int p = 0; p < 2; ++p) {
        if (!selected[p] && paths_[p].deviceIndex == deviceIndex &&
            engine_->GetRenderType(paths_[p].laneId) != static_cast<uint32_t>(type)) {
            return ICE_ENGINE_TYPE_CONFLICT;
        }
    }

    const ICEError moved = MoveOutputPaths(selected, deviceIndex, subDevice, type);
    // A test whose lane went without a new lane to follow (a lane that could not be set up, or a test on the path
    // that stayed) would wait unplayed, or play back to nothing and report success, keeping network audio off
    // meanwhile: it ends now.
    engine_->StopTestsOnLostLanes(ICE_AUDIO_TEST_INTERRUPTED);
    return moved;
}

ICEError ICEClientCommon::MoveOutputPaths(const bool (&selected)[2], uint32_t deviceIndex, int32_t subDevice,
                                          RenderType type) {
    const bool movesTest = selected[testPath_];
    const uint32_t oldTestLane = paths_[testPath_].laneId;
    const OutputPath before[2] = {paths_[0], paths_[1]};
    const uint32_t types[2] = {engine_->GetRenderType(before[0].laneId), engine_->GetRenderType(before[1].laneId)};
    for (int p = 0; p < 2; ++p) {
        if (selected[p] && paths_[p].laneId != 0) {
            engine_->RemoveOutputLane(paths_[p].laneId);
            // Never left pointing at a lane the engine no longer holds, also when a later step fails.
            paths_[p].laneId = 0;
        }
    }
    const OutputPath carried = selected[0] ? before[0] : before[1];
    EngineResult refused = ENGINE_OK;
    for (int p = 0; p < 2 && refused == ENGINE_OK; ++p) {
        if (!selected[p]) continue;
        uint32_t laneId = 0;
        refused = engine_->SetupOutputLane(deviceIndex, static_cast<uint32_t>(subDevice), static_cast<uint32_t>(type),
                                           &laneId);
        if (refused != ENGINE_OK) {
            // The paths moved so far give their new lanes back: the room stays whole on its old devices.
            for (int q = 0; q < p; ++q) {
                if (selected[q]) engine_->RemoveOutputLane(paths_[q].laneId);
            }
            RestoreOutputPaths(selected, before, types);
        } else {
            paths_[p] = OutputPath{deviceIndex, laneId, subDevice, carried.muted, carried.gain, carried.roomMode};
        }
    }
    if (movesTest && paths_[testPath_].laneId != 0) {
        engine_->RenameTestOutputLane(oldTestLane, paths_[testPath_].laneId);
    }
    ApplyOutputPaths(selected);
    return EngineResultToICEError(refused);
}

void ICEClientCommon::RestoreOutputPaths(const bool (&selected)[2], const OutputPath (&before)[2],
                                         const uint32_t (&types)[2]) {
    for (int p = 0; p < 2; ++p) {
        if (!selected[p]) continue;
        paths_[p] = before[p];
        paths_[p].laneId = 0;
        if (before[p].laneId == 0) continue;
        uint32_t laneId = 0;
        const EngineResult r = engine_->SetupOutputLane(
            before[p].deviceIndex, static_cast<uint32_t>(before[p].subDevice), types[p], &laneId);
        if (r == ENGINE_OK) {
            paths_[p].laneId = laneId;
        } else {
            logger_->Warning(kSetDeviceTag, "Output device %u could not be opened again: %d\n", before[p].deviceIndex,
                             r);
        }
    }
}

void ICEClientCommon::ApplyOutputPaths(const bool (&selected)[2]) {
    if (selected[0] && paths_[0].laneId != 0) engine_->SetOutputRoute(paths_[0].laneId, 0);
    if (selected[1] && paths_[1].laneId != 0) {
        engine_->SetOutputRoute(paths_[1].laneId, 2);
        engine_->SetOutputRoute(paths_[1].laneId, 3);
    }
    for (int p = 0; p < 2; ++p) {
        if (!selected[p] || paths_[p].laneId == 0) continue;
        const uint32_t lane = paths_[p].laneId;
        EngineResult r = engine_->SetVolume(lane, paths_[p].gain);
        if (r != ENGINE_OK) logger_->Warning(kSetDeviceTag, "wend_engine->SetVolume returned %d\n", r);
        r = engine_->SetMute(lane, paths_[p].muted);
        if (r != ENGINE_OK) logger_->Warning(kSetDeviceTag, "wend_engine->Mute returned %d\n", r);
        r = engine_->SetRoomMode(lane, static_cast<uint32_t>(paths_[p].roomMode));
        if (r != ENGINE_OK) logger_->Warning(kSetDeviceTag, "wend_engine->SetRoomMode returned %d\n", r);
    }
}

ICEError ICEClientCommon::GetDevice(PathFlags paths, DeviceInfo* out, int32_t* renderType) {
    if (paths == (PATH_SPATIAL | PATH_WALKIE_TALKIE)) return ICE_INVALID_PATH;
    if (!out) return ICE_NULL_PARAMETER;
    ScopedLock hold(&lock_);
    // Once started, a path answers with the device it holds, also after that device left the system (the game
    // then finds it missing from a fresh list); a path without a lane has none. Before start, and for an engine
    // that only answers queries, the default device stands in.
    const DeviceManager::RecordOf which =
        started_ ? DeviceManager::RecordOf::kHeld : DeviceManager::RecordOf::kListedOrDefault;
    if (paths == PATH_INPUT) {
        if (started_ && inputLaneId_ == 0) return ICE_INVALID_DEVICE;
        if (!devices_ || !devices_->GetInputDeviceInfo(inputDeviceIndex_, out, which)) return ICE_INVALID_DEVICE;
        if (renderType) *renderType = 0;
        return ICE_NO_ERROR;
    }
    int path = -1;
    if (paths & PATH_SPATIAL) {
        path = 0;
    } else if (paths & PATH_WALKIE_TALKIE) {
        path = 1;
    } else {
        return ICE_INVALID_PATH;
    }
    if (started_ && paths_[path].laneId == 0) return ICE_INVALID_DEVICE;
    if (!devices_ || !devices_->GetOutputDeviceInfo(paths_[path].deviceIndex, out, which)) return ICE_INVALID_DEVICE;
    if (renderType) *renderType = static_cast<int32_t>(engine_->GetRenderType(paths_[path].laneId));
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::PlayWav(WavSpec spec) {
    ScopedLock hold(&lock_);
    if (NotStarted("PlayWav called before start successfully completed\n")) return ICE_NOT_STARTED;
    if (!spec.data || spec.data_size == 0 || spec.channels == 0 || spec.clip_value == 0) {
        logger_->Warning(kPlayWavTag, "Invalid wav data or spec\n");
        return ICE_INVALID_PARAMETER;
    }
    if (!IsClipRate(spec.sample_rate)) {
        logger_->Warning(kPlayWavTag, "Unsupported wav sampling rate: %u\n", spec.sample_rate);
        return ICE_INVALID_PARAMETER;
    }
    if (spec.sample_format != 0 && spec.sample_format != 1) {
        logger_->Warning(kPlayWavTag, "Invalid wav data format: %u\n", spec.sample_format);
        return ICE_INVALID_PARAMETER;
    }
    std::shared_ptr<OutputDevice> device = devices_ ? devices_->GetOutputDevice(spec.device) : nullptr;
    if (!device) {
        logger_->Error(kPlayWavTag, "Unknown device\n");
        return ICE_INVALID_DEVICE;
    }

    ScopedLock main(engine_->MainLock());
    uint32_t lane = 0;
    for (const OutputPath& path : paths_) {
        if (path.laneId != 0 && path.deviceIndex == device->GetId()) {
            lane = path.laneId;
            break;
        }
    }
    uint32_t ownLane = 0;
    if (lane == 0) {
        const EngineResult r = engine_->SetupOutputLane(device->GetId(), static_cast<uint32_t>(spec.sub_device),
                                                        static_cast<uint32_t>(ClipRenderType(spec.channels)), &ownLane);
        if (r != ENGINE_OK) return EngineResultToICEError(r);
        lane = ownLane;
    }

    // The clip's end comes back here first, so its own lane can go before the game hears of it.
    WavSpec forwarded = spec;
    forwarded.completion = &ICEClientCommon::ClipEnded;
    forwarded.user = this;
    forwarded.buffer_id_out = nullptr;
    int32_t bufferId = 0;
    const EngineResult r = engine_->PlayWav(lane, forwarded, &bufferId);
    if (r != ENGINE_OK || bufferId == 0) {
        // Nothing plays, so no end will be reported: the clip's own lane goes now.
        if (ownLane != 0) engine_->RemoveOutputLane(ownLane);
        return EngineResultToICEError(r);
    }
    clips_[bufferId] = HeldClip{ownLane, spec.completion, spec.user};
    if (spec.buffer_id_out) *spec.buffer_id_out = bufferId;
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::CancelWav(int32_t bufferId) {
    if (NotStarted("CancelWav called before start successfully completed\n")) return ICE_NOT_STARTED;
    return EngineResultToICEError(engine_->CancelWav(bufferId));
}

void ICEClientCommon::ClipEnded(int32_t bufferId, void* client) {
    static_cast<ICEClientCommon*>(client)->OnClipEnded(bufferId);
}

void ICEClientCommon::OnClipEnded(int32_t bufferId) {
    WavCompletionFunction completion = nullptr;
    void* user = nullptr;
    {
        ScopedLock hold(&lock_);
        ScopedLock main(engine_->MainLock());
        const auto it = clips_.find(bufferId);
        if (it != clips_.end()) {
            completion = it->second.completion;
            user = it->second.user;
            if (it->second.laneId != 0) engine_->RemoveOutputLane(it->second.laneId);
            clips_.erase(it);
        }
    }
    if (completion) completion(bufferId, user);
}

}  // namespace WendClientPrivate
