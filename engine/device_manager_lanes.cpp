/*
 * Hands engines their output and input lanes on the listed devices, and passes each later call on
 * a lane to its device or voice processor under the manager's lock. Each acquisition makes its own
 * output lane, an initialised clone kept in outputLanes_ by lane id. Input lanes are shared per
 * device index in inputLanes_; a lane moves to goneInputLanes_ when its device's stream is gone
 * and a fresh lane replaces it. Engines name lanes by pointer or by lane id; the id forms find the
 * lane with FindOutputLane or FindInputLane and call the pointer forms.
 */
#include "engine/device_manager.h"

#include "audio/lanes/echo_reference_hub.h"
#include "engine/wend_engine.h"
#include "foundation/file_io.h"
#include "foundation/log_level.h"
#include "foundation/logger.h"
#include "foundation/tick_manager.h"

#include <algorithm>
#include <cmath>

namespace WendClientPrivate {

namespace {

// Power ratio to decibels; the 1e-10 floor keeps log10 finite, so 0 gives 10 × log10(1e-10) = -100
// dB and 1 gives about 0 dB.
float Decibels(float x) { return 10.0f * std::log10(x + 1e-10f); }

// Every engine of the system is its own engine link.
AudioEngineLink* Link(WendEngine* engine) { return engine; }

}  // namespace

// The callback handed to the tick manager with this manager as its context; it takes the manager's
// lock around one pass of TickInputDevices.
int32_t DeviceManager::CaptureTick(void* manager) {
    auto* self = static_cast<DeviceManager*>(manager);
    ScopedLock hold(&self->lock_);
    return self->TickInputDevices();
}

// Clients are keyed by address, so registering an address again replaces its logger instead of
// adding an entry. Only when the map holds exactly one client after the insert does that client's
// logger become the manager's and the capture tick get registered every kCaptureTickMs.
int32_t DeviceManager::RegisterClient(const void* client, std::shared_ptr<Logger> logger) {
    ScopedLock hold(&lock_);
    clients_[client] = std::move(logger);
    if (clients_.size() == 1) {
        logger_ = clients_.begin()->second;
        if (ticks_) ticks_->Register(&DeviceManager::CaptureTick, this, kCaptureTickMs);
    }
    return 0;
}

// An unknown client is only logged. The last client out stops the tick and clears the logger;
// otherwise, if the leaving client gave the current logger, the logger of the lowest-address
// client still registered takes over.
void DeviceManager::DeregisterClient(const void* client) {
    ScopedLock hold(&lock_);
    auto found = clients_.find(client);
    if (found == clients_.end()) {
        Log(DEBUG, "WendClientPrivate::DeviceManager::deregisterhelper", "iceClient %p unknown\n", client);
        return;
    }
    // Copied before the erase destroys the map's own pointer, so it can still be compared with
    // logger_.
    const std::shared_ptr<Logger> leaving = found->second;
    clients_.erase(found);
    if (clients_.empty()) {
        if (ticks_ && ticks_->Unregister(&DeviceManager::CaptureTick, this) != 0)
            Log(ERROR, "DeviceManager#__FUNCTION__", "Failed to Unregister for ticking\n");
        logger_.reset();
    } else if (leaving == logger_) {
        logger_ = clients_.begin()->second;
    }
}

size_t DeviceManager::ClientCount() {
    ScopedLock hold(&lock_);
    return clients_.size();
}

// std::map orders its keys by address, so begin() holds the lowest one.
const void* DeviceManager::FirstClient() {
    ScopedLock hold(&lock_);
    return clients_.empty() ? nullptr : clients_.begin()->first;
}

// Lanes whose device left the system and that another lane replaced have nothing more to capture.
int32_t DeviceManager::TickInputDevices() {
    ScopedLock hold(&lock_);
    // inputLanes_ is keyed by device index, so devices tick in index order; a lane without a
    // device is skipped.
    for (auto& [index, lane] : inputLanes_)
        if (InputDevice* device = lane->GetDevice()) device->RecTick();
    return 0;
}

EngineResult DeviceManager::AcquireOutputLane(uint32_t deviceIndex, uint32_t subDevice, AudioEngineLink* owner,
                                              uint32_t channels, OutputLane** out) {
    ScopedLock hold(&lock_);
    // Cleared first so that every failure leaves *out null.
    if (out) *out = nullptr;
    auto listed = outputs_.find(deviceIndex);
    if (listed == outputs_.end()) return ENGINE_INVALID_DEVICE;
    // Each acquisition clones the listed device, so two lanes on one device never share a device
    // object.
    auto lane = std::make_unique<OutputLane>();
    lane->device.reset(listed->second->Clone());
    lane->link.engine = owner;
    // Pre-incremented: the first lane gets id 1.
    lane->link.outputId = ++outputLaneCounter_;
    lane->link.channels = channels;
    EchoReferenceHub* hub = GetEchoReferenceHub();
    // The echo hub learns the lane id before Init and is unregistered again if Init fails, so a
    // failed acquisition leaves no registration behind.
    if (hub) hub->RegisterOutput(lane->LaneId());
    // A null clone is reported as ENGINE_NO_MEMORY, so every lane stored in outputLanes_ holds a
    // device that Init accepted.
    const EngineResult result = lane->device ? lane->device->Init(&lane->link, subDevice, channels) : ENGINE_NO_MEMORY;
    if (result != ENGINE_OK) {
        if (hub) hub->UnregisterOutput(lane->LaneId());
        Log(ERROR, "WendClientPrivate::DeviceManager::AcquireOutputLane",
            "Output device: %u failed to initialise (subdev: %u)\n", deviceIndex, subDevice);
        // Returning here drops the unique_ptr, whose deleter calls Destroy on the cloned device.
        return result;
    }
    OutputLane* made = lane.get();
    outputLanes_[made->LaneId()] = std::move(lane);
    if (out) *out = made;
    return ENGINE_OK;
}

EngineResult DeviceManager::ReleaseOutputLane(OutputLane* lane, AudioEngineLink*) {
    if (!lane) return ENGINE_NO_LANE;
    ScopedLock hold(&lock_);
    auto found = outputLanes_.find(lane->LaneId());
    // Both the id and the pointer must match the stored lane.
    if (found == outputLanes_.end() || found->second.get() != lane) return ENGINE_NO_LANE;
    if (EchoReferenceHub* hub = GetEchoReferenceHub()) hub->UnregisterOutput(lane->LaneId());
    // Erasing destroys the lane and, through its deleter, its device.
    outputLanes_.erase(found);
    return ENGINE_OK;
}

EngineResult DeviceManager::AcquireInputLane(uint32_t deviceIndex, uint32_t subDevice, AudioEngineLink* engine,
                                             InputLane** out) {
    ScopedLock hold(&lock_);
    if (out) *out = nullptr;
    auto listed = inputs_.find(deviceIndex);
    if (listed == inputs_.end()) return ENGINE_INVALID_DEVICE;
    // One lane per device index: a live lane is shared, a nonzero subDevice switches its device's
    // state, and 0 keeps the current sub-device.
    if (auto shared = inputLanes_.find(deviceIndex); shared != inputLanes_.end()) {
        InputLane* lane = shared->second;
        if (!InputDeviceGone(lane)) {
            if (subDevice != 0 && lane->GetDevice()) lane->GetDevice()->SetState(subDevice);
            lane->Register(engine);  // the lane takes the first engine's logger
            if (out) *out = lane;
            return ENGINE_OK;
        }
        // Its stream never delivers again: the device, back in the system, gets a new lane.
        Log(DEBUG, "WendClientPrivate::DeviceManager::AcquireInputLane",
            "Input lane %u lost its device %u; a new lane takes its place\n", lane->GetLaneId(), deviceIndex);
        // Kept so that engines still holding the dead lane can release it by pointer or by id; the
        // index slot is freed for the new lane below.
        goneInputLanes_.push_back(lane);
        inputLanes_.erase(shared);
    }
    InputDevice* clone = listed->second->Clone();
    // ENGINE_NO_MEMORY with nothing new listed; a dead lane moved aside above stays in
    // goneInputLanes_.
    if (!clone) return ENGINE_NO_MEMORY;
    auto* lane = new InputLane(++inputLaneCounter_, clone);
    // The lane is registered and listed before Init, which receives it; on failure both steps are
    // undone.
    lane->Register(engine);
    inputLanes_[deviceIndex] = lane;
    const EngineResult result = clone->Init(lane, subDevice);
    if (result != ENGINE_OK) {
        inputLanes_.erase(deviceIndex);
        lane->Deregister(engine);  // the last engine: the lane deletes itself and its device
        Log(ERROR, "WendClientPrivate::DeviceManager::AcquireInputLane", "Input device: %u failed to initialise\n",
            deviceIndex);
        return result;
    }
    if (out) *out = lane;
    return ENGINE_OK;
}

EngineResult DeviceManager::ReleaseInputLane(InputLane* lane, AudioEngineLink* engine) {
    if (!lane) return ENGINE_NO_LANE;
    ScopedLock hold(&lock_);
    // The pointer is looked for in both lists before it is used, so a lane this manager does not
    // hold is refused without Deregister being called.
    const auto listed =
        std::find_if(inputLanes_.begin(), inputLanes_.end(), [lane](const auto& entry) { return entry.second == lane; });
    const auto gone = std::find(goneInputLanes_.begin(), goneInputLanes_.end(), lane);
    if (listed == inputLanes_.end() && gone == goneInputLanes_.end()) return ENGINE_NO_LANE;
    const int32_t result = lane->Deregister(engine);
    // Any other result leaves the lane listed and is passed back unchanged.
    if (result != InputLane::kLaneDeleted) return result;
    // The lane has deleted itself; only its entry is dropped, through the iterators found before
    // Deregister.
    if (listed != inputLanes_.end()) {
        inputLanes_.erase(listed);
    } else {
        goneInputLanes_.erase(gone);
    }
    return ENGINE_OK;
}

EngineResult DeviceManager::StartCapture(InputLane* lane, AudioEngineLink* engine) {
    if (!lane) return ENGINE_NO_LANE;
    ScopedLock hold(&lock_);
    return lane->StartCapture(engine);
}

EngineResult DeviceManager::StopCapture(InputLane* lane, AudioEngineLink* engine) {
    if (!lane) return ENGINE_NO_LANE;
    ScopedLock hold(&lock_);
    return lane->StopCapture(engine);
}

void DeviceManager::DumpInputLane(uint32_t deviceIndex, FileIO* file) {
    if (!file) return;
    ScopedLock hold(&lock_);
    // Only the lane listed now for the index; a gone lane is not reached through its index.
    if (auto found = inputLanes_.find(deviceIndex); found != inputLanes_.end()) found->second->Dump(*file);
}

void DeviceManager::DumpInputLane(InputLane* lane, FileIO* file) {
    if (!file || !lane) return;
    ScopedLock hold(&lock_);
    // Dumped only when the pointer is one of the listed or gone lanes.
    const bool held =
        std::any_of(inputLanes_.begin(), inputLanes_.end(), [lane](const auto& entry) { return entry.second == lane; }) ||
        std::find(goneInputLanes_.begin(), goneInputLanes_.end(), lane) != goneInputLanes_.end();
    if (held) lane->Dump(*file);
}

void DeviceManager::PrintOutputStatus(uint32_t outputLaneId, FileIO* file) {
    if (!file) return;
    ScopedLock hold(&lock_);
    if (OutputLane* lane = FindOutputLane(outputLaneId); lane && lane->device) lane->device->PrintStatus(*file);
}

void DeviceManager::RaiseMinimumVolume(InputLane* lane, float fraction) {
    if (!lane) return;
    ScopedLock hold(&lock_);
    // A lane with no device ignores the request.
    if (InputDevice* device = lane->GetDevice()) device->RaiseMinimumVolume(fraction);
}

void DeviceManager::SetAudioLogging(InputLane* lane, bool on) {
    if (!lane) return;
    ScopedLock hold(&lock_);
    lane->GetVoiceProcessor().SetAudioLogging(on);
}

void DeviceManager::SetSuppression(InputLane* lane, bool on) {
    if (!lane) return;
    ScopedLock hold(&lock_);
    lane->GetVoiceProcessor().SetEchoSuppression(on);
}

// Under the lock: another engine on the same lane may be switching it.
bool DeviceManager::GetSuppression(InputLane* lane) {
    // No lane reads as suppression off.
    if (!lane) return false;
    ScopedLock hold(&lock_);
    return lane->GetVoiceProcessor().GetEchoSuppression();
}

void DeviceManager::RestartEchoAdaptation(InputLane* lane) {
    if (!lane) return;
    ScopedLock hold(&lock_);
    lane->GetVoiceProcessor().RestartEchoAdaptation();
}

// The level getters read the lane's values while the capture tick may be writing them: take the lock, so a
// reading is of one block. No lane reads as silence.
float DeviceManager::GetNoiseLevel(InputLane* lane) {
    if (!lane) return Decibels(0.0f);
    ScopedLock hold(&lock_);
    return Decibels(lane->GetVoiceProcessor().GetNoiseLevel());
}
float DeviceManager::GetEchoLevel(InputLane* lane) {
    if (!lane) return Decibels(0.0f);
    ScopedLock hold(&lock_);
    return Decibels(lane->GetVoiceProcessor().GetEchoLevel());
}
float DeviceManager::GetAGCGain(InputLane* lane) {
    // The gain is an amplitude, so the power decibels are doubled: 0 gives -200 dB, and a gain of
    // 2 gives about 6 dB.
    if (!lane) return 2.0f * Decibels(0.0f);
    ScopedLock hold(&lock_);
    return 2.0f * Decibels(lane->GetVoiceProcessor().GetGain());
}
float DeviceManager::GetVoiceLevel(InputLane* lane) {
    if (!lane) return Decibels(0.0f);
    ScopedLock hold(&lock_);
    return Decibels(lane->GetVoiceProcessor().GetVoiceLevel());
}
float DeviceManager::GetRefLevel(InputLane* lane) {
    if (!lane) return Decibels(0.0f);
    ScopedLock hold(&lock_);
    return Decibels(lane->GetVoiceProcessor().GetReferenceLevel());
}
float DeviceManager::GetInLevel(InputLane* lane) {
    if (!lane) return Decibels(0.0f);
    ScopedLock hold(&lock_);
    return Decibels(lane->GetVoiceProcessor().GetInputLevel());
}
float DeviceManager::GetOutLevel(InputLane* lane) {
    if (!lane) return Decibels(0.0f);
    ScopedLock hold(&lock_);
    return Decibels(lane->GetVoiceProcessor().GetOutputLevel());
}
bool DeviceManager::GetVoiceActivity(InputLane* lane) {
    if (!lane) return false;
    ScopedLock hold(&lock_);
    return lane->GetVoiceProcessor().GetVoiceActivity();
}

bool DeviceManager::InputDeviceGone(InputLane* lane) {
    if (!lane) return false;
    ScopedLock hold(&lock_);
    InputDevice* device = lane->GetDevice();
    // A lane counts as gone only when it has a device and that device reports its stream gone.
    return device && device->StreamGone();
}

OutputLane* DeviceManager::FindOutputLane(uint32_t laneId) {
    ScopedLock hold(&lock_);
    auto found = outputLanes_.find(laneId);
    return found == outputLanes_.end() ? nullptr : found->second.get();
}

InputLane* DeviceManager::FindInputLane(uint32_t laneId) {
    ScopedLock hold(&lock_);
    // Listed lanes are searched first, then the gone ones.
    for (auto& [index, lane] : inputLanes_)
        if (lane->GetLaneId() == laneId) return lane;
    for (InputLane* lane : goneInputLanes_)
        if (lane->GetLaneId() == laneId) return lane;
    return nullptr;
}

EngineResult DeviceManager::StartPlay(uint32_t outputLaneId) {
    ScopedLock hold(&lock_);
    OutputLane* lane = FindOutputLane(outputLaneId);
    if (!lane) return ENGINE_NO_OUTPUT_LANE;
    // A nonzero StartPlay result counts as failure; stored lanes always have a device, so it is
    // used without a check.
    return lane->device->StartPlay() ? ENGINE_PLAYBACK_START_FAILED : ENGINE_OK;
}

void DeviceManager::StopPlay(uint32_t outputLaneId) {
    ScopedLock hold(&lock_);
    if (OutputLane* lane = FindOutputLane(outputLaneId)) lane->device->StopPlay();
}

void DeviceManager::PlayOutput(uint32_t outputLaneId, const float* samples, uint32_t count) {
    ScopedLock hold(&lock_);
    if (OutputLane* lane = FindOutputLane(outputLaneId)) lane->device->PlayOutput(samples, count);
}

uint32_t DeviceManager::ResetBuffers(uint32_t outputLaneId) {
    ScopedLock hold(&lock_);
    OutputLane* lane = FindOutputLane(outputLaneId);
    if (!lane) return 0;
    // A negative count from the device is reported as 0.
    const int32_t added = lane->device->reset_buffers();
    return added > 0 ? uint32_t(added) : 0;
}

EngineResult DeviceManager::ReleaseOutputLane(uint32_t outputLaneId, WendEngine* engine) {
    ScopedLock hold(&lock_);
    // The id forms look the lane up and call the pointer form; an unknown id arrives there as null
    // and yields ENGINE_NO_LANE.
    return ReleaseOutputLane(FindOutputLane(outputLaneId), Link(engine));
}

EngineResult DeviceManager::StartCapture(uint32_t inputLaneId, WendEngine* engine) {
    ScopedLock hold(&lock_);
    return StartCapture(FindInputLane(inputLaneId), Link(engine));
}

EngineResult DeviceManager::StopCapture(uint32_t inputLaneId, WendEngine* engine) {
    ScopedLock hold(&lock_);
    return StopCapture(FindInputLane(inputLaneId), Link(engine));
}

EngineResult DeviceManager::ReleaseInputLane(uint32_t inputLaneId, WendEngine* engine) {
    ScopedLock hold(&lock_);
    return ReleaseInputLane(FindInputLane(inputLaneId), Link(engine));
}

EngineResult DeviceManager::AcquireOutputLane(uint32_t deviceIndex, uint32_t subDevice, WendEngine* engine,
                                              uint32_t channels, OutputLane** out) {
    // Forwards with the engine as its link; the pointer form takes the lock.
    return AcquireOutputLane(deviceIndex, subDevice, Link(engine), channels, out);
}

EngineResult DeviceManager::AcquireInputLane(uint32_t deviceIndex, uint32_t subDevice, WendEngine* engine,
                                             InputLane** out) {
    return AcquireInputLane(deviceIndex, subDevice, Link(engine), out);
}

void DeviceManager::TickPlayback(uint32_t outputLaneId) {
    ScopedLock hold(&lock_);
    if (OutputLane* lane = FindOutputLane(outputLaneId)) {
        // The stream and the clip playback both advance within one hold of the lock.
        lane->device->PlayTick();
        lane->device->WavTick();
    }
}

EngineResult DeviceManager::PlayWav(uint32_t outputLaneId, const WavClip& clip, uint32_t* bufferId) {
    ScopedLock hold(&lock_);
    OutputLane* lane = FindOutputLane(outputLaneId);
    if (!lane) return ENGINE_NO_LANE;
    return lane->device->PlayWav(clip.data, clip.size, clip.format, clip.rate, clip.channels, clip.play_count,
                                 clip.volume, bufferId, clip.completion, clip.user);
}

void DeviceManager::StopWav(uint32_t outputLaneId, uint32_t bufferId) {
    ScopedLock hold(&lock_);
    if (OutputLane* lane = FindOutputLane(outputLaneId)) lane->device->StopWav(bufferId);
}

void DeviceManager::StopWavs(uint32_t outputLaneId) {
    ScopedLock hold(&lock_);
    if (OutputLane* lane = FindOutputLane(outputLaneId)) lane->device->StopWavs();
}

}  // namespace WendClientPrivate
