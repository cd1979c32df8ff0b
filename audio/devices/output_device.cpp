/*
 * Shared behaviour of playback devices: identity, state lookup, setup against an output lane, and
 * the clip machinery behind PlayWav, WavTick and StopWav. Playing clips sit in a map keyed by
 * buffer id. Ended or stopped clips move to a deque of finished buffers, and PlayWav takes a
 * buffer of matching format, rate and channels from there before it makes a new one.
 * DeleteWavBuffers, which the destructor runs, destroys both sets.
 */
#include "audio/devices/output_device.h"

#include "audio/devices/device_state_maps.h"
#include "audio/lanes/output_lane_link.h"
#include "foundation/file_io.h"
#include "foundation/log_text.h"

OutputDevice::OutputDevice() = default;

OutputDevice::OutputDevice(const std::string& name, uint32_t id, uint32_t type) : id_(id), name_(name), type_(type) {}

OutputDevice::~OutputDevice() { DeleteWavBuffers(); }

// CopyFrom is virtual, so a derived device copies its own fields here too, and the result is not
// live.
OutputDevice& OutputDevice::operator=(const OutputDevice& other) {
    if (this != &other) {
        CopyFrom(other);
        managerFlags[0] = other.managerFlags[0];
        managerFlags[1] = other.managerFlags[1];
    }
    return *this;
}

void OutputDevice::Destroy() { delete this; }

uint32_t OutputDevice::ReservedValue() { return 0; }

std::string OutputDevice::ReservedText(uint32_t) { return std::string(); }

// Without the state maps every device reads as state 0, and SetState does nothing.
uint32_t OutputDevice::GetState() {
    DeviceStateMaps* maps = GetDeviceStateMaps();
    return maps ? maps->GetOutputState(id_) : 0;
}

void OutputDevice::SetState(uint32_t index) {
    if (DeviceStateMaps* maps = GetDeviceStateMaps()) maps->SetOutputState(id_, index);
}

int32_t OutputDevice::Init(OutputLaneLink* lane, uint32_t, uint32_t channels) {
    lane_ = lane;
    channels_ = channels;
    // The logger stays null when there is no lane or the lane has no engine. The sub-device
    // argument is ignored.
    logger_ = lane && lane->engine ? lane->engine->GetLogger() : nullptr;
    live_ = 1;
    return kDeviceOk;
}

void OutputDevice::CopyFrom(const OutputDevice& other) {
    id_ = other.id_;
    guid_ = other.guid_;
    name_ = other.name_;
    type_ = other.type_;
    live_ = 0;
}

// Erase returns the next iterator, so each clip is ticked once per call.
void OutputDevice::WavTick() {
    for (auto it = wavBuffers_.begin(); it != wavBuffers_.end();) {
        it->second->Tick();
        if (!it->second->IsPlaying()) {
            finishedBuffers_.push_back(std::move(it->second));
            it = wavBuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

void OutputDevice::PrintStatus(FileIO& out) {
    out.Printf("Device %u: %s ", id_, LogText(name_).c_str());
    out.Printf(" (type =");
    PrintDeviceTypeWords(out, type_);
    out.Printf(")");
    out.Printf(", channels = %u, GUID %s\n", channels_, DeviceGUIDToString(guid_).c_str());
}

int32_t OutputDevice::PlayWav(const void* data, uint32_t size, uint32_t format, uint32_t rate, uint32_t channels,
                              int32_t playCount, float volume, uint32_t* idOut, WavCompletion callback,
                              void* userData) {
    if (format != 0 && format != 1) return 1;
    if (channels == 0 || channels > kMaxClipChannels) return 1;

    std::unique_ptr<WavBuffer> buffer;
    for (auto it = finishedBuffers_.begin(); it != finishedBuffers_.end(); ++it) {
        WavBuffer& candidate = **it;
        if (candidate.GetFormat() == format && candidate.GetRate() == rate && candidate.GetChannels() == channels) {
            buffer = std::move(*it);
            finishedBuffers_.erase(it);
            break;
        }
    }
    while (finishedBuffers_.size() > kMaxFinishedBuffers) finishedBuffers_.pop_front();

    if (!buffer) {
        // Room for nine seconds of the clip's format. For example, float stereo at 48000 Hz needs
        // 4 x 2 x 48000 x 9 = 3456000 bytes. The product is taken in 64 bits so that a size past
        // 32 bits is refused with 1 instead of wrapping.
        const uint64_t bytes = uint64_t(format == 1 ? 4 : 2) * channels * rate * 9;
        if (bytes > UINT32_MAX) return 1;
        buffer.reset(CreateWavBuffer(uint32_t(bytes), WavFormat{format, rate, channels}, lane_));
        if (!buffer) return kDeviceOk;
    }
    // If Play fails, the buffer, new or reused, is destroyed when this function returns instead of
    // going back to the finished deque.
    const int32_t result = buffer->Play(data, size, 1, playCount, volume, callback, userData);
    if (result != kDeviceOk) return result;
    const uint32_t id = buffer->GetId();
    if (idOut) *idOut = id;
    wavBuffers_[id] = std::move(buffer);
    return kDeviceOk;
}

// An unknown id does nothing. A stopped buffer is kept for reuse, like an ended one.
void OutputDevice::StopWav(uint32_t bufferId) {
    auto it = wavBuffers_.find(bufferId);
    if (it == wavBuffers_.end()) return;
    it->second->Stop();
    finishedBuffers_.push_back(std::move(it->second));
    wavBuffers_.erase(it);
}

// Each StopWav erases its entry, so the loop ends once the map is empty.
void OutputDevice::StopWavs() {
    while (!wavBuffers_.empty()) StopWav(wavBuffers_.begin()->first);
}

void OutputDevice::DeleteWavBuffers() {
    wavBuffers_.clear();
    finishedBuffers_.clear();
}
