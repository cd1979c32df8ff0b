/*
 * Converts UTF-8 names to UTF-16, keeps capture devices in memory as a mixer system, and holds the
 * process-wide choice of which mixer system the recording-level operations use. The overridden
 * calls of VirtualCaptureMixer take its one mutex, check the failure switch for their operation
 * (all but WaveInCount), and bounds-check the index before touching devices_, so a refused call
 * changes nothing. The endpoint view and the default mixer view read and write the same per-device
 * volume and mute. A device given its own layout is served from that layout instead.
 * CaptureMixerOperation binds the installed system once and keeps any per-operation system that
 * system offers.
 */
#include "platform/capture_mixer.h"

#include "platform/alsa_sound_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

// Decodes one sequence per pass: the lead byte fixes the length and the smallest code point that
// length may carry. For example, "é" is C3 A9: lead C3 gives 0x03 and length 2, then (0x03 << 6) |
// 0x29 = 0xE9, which is at least 0x80 and is kept.
std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const uint8_t lead = uint8_t(text[i]);
        uint32_t code = 0;
        size_t length = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
            minimum = 0x10000;
        }
        // A stray continuation byte or a lead of 0xF8 and above leaves length 0. A sequence that
        // runs past the end is also invalid.
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below its minimum of 0x80), values past
        // U+10FFFF and encoded surrogates.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            out += char16_t(0xFFFD);
            // Only the lead byte is skipped, so the following bytes are decoded afresh. A
            // truncated E2 82 gives two U+FFFD.
            i += 1;
            continue;
        }
        // Above the BMP a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD800
        // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += length;
    }
    return out;
}

uint32_t VirtualCaptureMixer::AddDevice(const std::string& name, float volume) {
    std::lock_guard<std::mutex> hold(mutex_);
    Device device;
    device.name = name;
    device.volume = std::clamp(volume, 0.0f, 1.0f);
    devices_.push_back(device);
    // No member removes a device, so the returned index stays valid.
    return uint32_t(devices_.size() - 1);
}

void VirtualCaptureMixer::SetMixerLayout(uint32_t index, const WaveInMixer& mixer) {
    std::lock_guard<std::mutex> hold(mutex_);
    // An unknown index is ignored. From then on, control reads and writes go to this layout rather
    // than to the shared volume and mute.
    if (index >= devices_.size()) return;
    devices_[index].customLayout = true;
    devices_[index].layout = mixer;
}

float VirtualCaptureMixer::GetVolume(uint32_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    return index < devices_.size() ? devices_[index].volume : 0.0f;
}

void VirtualCaptureMixer::SetVolume(uint32_t index, float volume) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (index < devices_.size()) devices_[index].volume = std::clamp(volume, 0.0f, 1.0f);
}

bool VirtualCaptureMixer::GetMute(uint32_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    return index < devices_.size() && devices_[index].mute;
}

void VirtualCaptureMixer::SetMute(uint32_t index, bool mute) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (index < devices_.size()) devices_[index].mute = mute;
}

uint32_t VirtualCaptureMixer::WriteCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return writes_;
}

void VirtualCaptureMixer::SetFailure(Operation operation, bool fail) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Out-of-range operations are dropped here, so Fails can index failures_ unchecked.
    if (operation >= 0 && operation < kOperationCount) failures_[operation] = fail;
}

int32_t VirtualCaptureMixer::EndpointCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kEnumerateEndpoints)) return -1;
    return int32_t(devices_.size());
}

bool VirtualCaptureMixer::EndpointFriendlyName(int32_t index, std::u16string* name) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kReadEndpointName) || index < 0 || size_t(index) >= devices_.size()) return false;
    *name = Utf8ToUtf16(devices_[index].name);
    return true;
}

bool VirtualCaptureMixer::GetEndpointVolume(int32_t index, float* level) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kReadEndpointVolume) || index < 0 || size_t(index) >= devices_.size()) return false;
    *level = devices_[index].volume;
    return true;
}

bool VirtualCaptureMixer::SetEndpointVolume(int32_t index, float level) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kWriteEndpointVolume) || index < 0 || size_t(index) >= devices_.size()) return false;
    // The negated test also refuses NaN. Unlike AddDevice and SetVolume, an out-of-range level is
    // refused rather than clamped.
    if (!(level >= 0.0f && level <= 1.0f)) return false;
    devices_[index].volume = level;
    writes_ += 1;
    return true;
}

uint32_t VirtualCaptureMixer::WaveInCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    // No failure switch applies here.
    return uint32_t(devices_.size());
}

WaveInMixer VirtualCaptureMixer::DefaultLayout(const Device& device) const {
    WaveInMixer mixer;
    // substr counts bytes, so a multi-byte UTF-8 name may be cut inside a character.
    mixer.productName = device.name.substr(0, kMixerProductNameChars);
    MixerDestination destination;
    destination.line.componentType = kMixerLineDstWaveIn;
    destination.line.name = "Recording";
    MixerLine microphone;
    microphone.componentType = kMixerLineSrcMicrophone;
    microphone.name = "Microphone";
    MixerControl volume;
    volume.id = kVolumeControlId;
    volume.type = kMixerControlVolume;
    volume.maximum = kVolumeMaximum;
    // Scales the scalar to 0..65535: a volume of 0.5 gives lround(32767.5) = 32768.
    volume.value = uint32_t(std::lround(double(device.volume) * kVolumeMaximum));
    MixerControl mute;
    mute.id = kMuteControlId;
    mute.type = kMixerControlMute;
    mute.maximum = 1;
    mute.value = device.mute ? 1 : 0;
    microphone.controls = {volume, mute};
    destination.sources.push_back(microphone);
    mixer.destinations.push_back(destination);
    return mixer;
}

// Searches each destination's own controls before its sources, in order. With duplicate ids in a
// custom layout, the first one found wins.
MixerControl* VirtualCaptureMixer::FindControl(WaveInMixer& mixer, uint32_t controlId) {
    for (auto& destination : mixer.destinations) {
        for (auto& control : destination.line.controls) {
            if (control.id == controlId) return &control;
        }
        for (auto& source : destination.sources) {
            for (auto& control : source.controls) {
                if (control.id == controlId) return &control;
            }
        }
    }
    return nullptr;
}

bool VirtualCaptureMixer::OpenWaveInMixer(uint32_t index, WaveInMixer* mixer) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kOpenMixer) || index >= devices_.size()) return false;
    const Device& device = devices_[index];
    *mixer = device.customLayout ? device.layout : DefaultLayout(device);
    return true;
}

bool VirtualCaptureMixer::GetControlValue(uint32_t index, uint32_t controlId, uint32_t* value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kReadControl) || index >= devices_.size()) return false;
    Device& device = devices_[index];
    if (device.customLayout) {
        MixerControl* control = FindControl(device.layout, controlId);
        if (!control) return false;
        *value = control->value;
        return true;
    }
    if (controlId == kVolumeControlId) {
        *value = uint32_t(std::lround(double(device.volume) * kVolumeMaximum));
        return true;
    }
    if (controlId == kMuteControlId) {
        *value = device.mute ? 1 : 0;
        return true;
    }
    return false;
}

bool VirtualCaptureMixer::SetControlValue(uint32_t index, uint32_t controlId, uint32_t value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Fails(kWriteControl) || index >= devices_.size()) return false;
    Device& device = devices_[index];
    if (device.customLayout) {
        MixerControl* control = FindControl(device.layout, controlId);
        if (!control) return false;
        control->value = value;
        // In a custom layout every successful write counts, whatever the control's type.
        writes_ += 1;
        return true;
    }
    if (controlId == kVolumeControlId) {
        // Values above the maximum are clamped: 65535 and above give 1.0, and 32768 gives about
        // 0.50001.
        device.volume = float(std::min(value, kVolumeMaximum)) / float(kVolumeMaximum);
        writes_ += 1;
        return true;
    }
    if (controlId == kMuteControlId) {
        // Mute writes are not counted; writes_ counts volume writes only.
        device.mute = value != 0;
        return true;
    }
    return false;
}

namespace {
// Null means the machine's sound cards answer.
std::atomic<CaptureMixerSystem*> g_installed{nullptr};
}  // namespace

// The exchange swaps in the new system and returns the old one as a single atomic step.
CaptureMixerSystem* SetCaptureMixerSystem(CaptureMixerSystem* system) { return g_installed.exchange(system); }

CaptureMixerSystem& CurrentCaptureMixerSystem() {
    CaptureMixerSystem* system = g_installed.load();
    return system ? *system : MachineCaptureMixer();
}

CaptureMixerOperation::CaptureMixerOperation()
    : current_(CurrentCaptureMixerSystem()), own_(current_.ForOneOperation()) {}

}  // namespace platform
