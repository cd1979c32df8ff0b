/*
 * Reads and writes a capture device's recording level in percent, finding the device by its name.
 * Each public operation opens one CaptureMixerOperation and hands its System to the helpers, which
 * take one of two paths. EndpointVolume matches an endpoint's friendly name and moves a level
 * given as a fraction of full scale. MixerVolume matches a wave-in mixer's product name, finds its
 * recording volume control through VolumeControlOf and scales to that control's own range.
 * ReadMicrophoneLevel and WriteMicrophoneLevel pick the path from UsesEndpointVolumePath on every
 * call. AdjustMicrophoneVolume and RaiseMicrophoneVolume read the level first and write only a
 * percentage that differs from it.
 */
#include "audio/card/microphone_volume.h"

#include "platform/capture_mixer.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cmath>

namespace {

// Chooses between reading and writing in the shared helpers; the percent argument matters only for
// kSet.
enum class Access { kGet, kSet };

// Walks the endpoints for the first whose friendly name equals the device name (compared as UTF-16 text
// decoded from UTF-8) and reads or writes its level. -1 when nothing matched or a step failed.
int32_t EndpointVolume(platform::CaptureMixerSystem& system, const std::string& deviceName, Access access,
                       int32_t percent) {
    const int32_t count = system.EndpointCount();
    // A negative count means the endpoints could not be listed.
    if (count < 0) return -1;
    const std::u16string wanted = platform::Utf8ToUtf16(deviceName);
    for (int32_t index = 0; index < count; ++index) {
        std::u16string friendly;
        // A friendly name that cannot be read ends the search, so later endpoints are never
        // compared and the result is -1.
        if (!system.EndpointFriendlyName(index, &friendly)) break;
        if (friendly != wanted) continue;
        if (access == Access::kGet) {
            float level = 0.0f;
            if (!system.GetEndpointVolume(index, &level)) return -1;
            // The float level is widened exactly before scaling and then truncated, so a level
            // stored as 0.57f (just under 0.57) reads 56, not 57.
            return int32_t(std::trunc(static_cast<long double>(level) * 100.0L));
        }
        // Only the first endpoint with the name is written; the outcome of the write is not
        // checked, and the write path returns -1 just as a miss does.
        system.SetEndpointVolume(index, float(percent) / 100.0f);
        return -1;
    }
    return -1;
}

// Looks through every destination's own controls and then its sources' controls; the returned
// pointer points into mixer and is valid only while that object lives.
const platform::MixerControl* FindControl(const platform::WaveInMixer& mixer, int64_t controlId) {
    for (const auto& destination : mixer.destinations) {
        for (const auto& control : destination.line.controls) {
            if (control.id == controlId) return &control;
        }
        for (const auto& source : destination.sources) {
            for (const auto& control : source.controls) {
                if (control.id == controlId) return &control;
            }
        }
    }
    return nullptr;
}

// The recording volume control of wave-in device i's mixer, or -1.
int64_t VolumeControlOf(platform::CaptureMixerSystem& system, uint32_t waveInIndex) {
    platform::WaveInMixer mixer;
    if (!system.OpenWaveInMixer(waveInIndex, &mixer)) return -1;
    for (const auto& destination : mixer.destinations) {
        // Only wave-in destinations are searched for the recording volume.
        if (destination.line.componentType != platform::kMixerLineDstWaveIn) continue;
        const SelectedSource selected = FindSelectedRecordingSource(mixer, destination.line);
        // An s of -1 stands for the destination line itself, so it is tried before any of its
        // sources.
        for (int64_t s = -1; s < int64_t(destination.sources.size()); ++s) {
            const platform::MixerLine& line = s < 0 ? destination.line : destination.sources[size_t(s)];
            const bool kind = line.componentType == platform::kMixerLineSrcMicrophone ||
                              line.componentType == platform::kMixerLineSrcLine ||
                              line.componentType == platform::kMixerLineDstWaveIn;
            if (!kind) continue;
            // When a source is selected, only lines whose name equals the selected item's name
            // count, the destination line included; with no selection, any line of the three kinds
            // does.
            if (selected.index >= 0 && line.name != selected.name) continue;
            for (const auto& control : line.controls) {
                // The first volume control of the first matching line wins.
                if (control.type == platform::kMixerControlVolume) return control.id;
            }
        }
    }
    return -1;
}

int32_t MixerVolume(platform::CaptureMixerSystem& system, const std::string& deviceName, Access access,
                    int32_t percent) {
    const uint32_t count = system.WaveInCount();
    for (uint32_t i = 0; i < count; ++i) {
        platform::WaveInMixer mixer;
        // A wave-in device whose mixer will not open is skipped rather than ending the search.
        if (!system.OpenWaveInMixer(i, &mixer)) continue;
        if (mixer.productName != deviceName) continue;
        // VolumeControlOf opens the same device's mixer again; the id it returns is then looked up
        // in this copy to get the control's range.
        const int64_t id = VolumeControlOf(system, i);
        if (id < 0) continue;
        const platform::MixerControl* control = FindControl(mixer, id);
        // An id that is absent from this copy ends the whole search with -1 instead of trying
        // later devices.
        if (!control) return -1;
        const uint32_t minimum = control->minimum;
        const uint32_t maximum = control->maximum;
        if (access == Access::kGet) {
            uint32_t value = 0;
            if (!system.GetControlValue(i, uint32_t(id), &value)) return -1;
            // A control without range reads as 0 rather than dividing by zero.
            if (maximum == minimum) return 0;
            const double fraction = (double(value) - double(minimum)) / (double(maximum) - double(minimum));
            // For a range of 0 to 65535 and a value of 32767, the fraction is just under 0.5 and
            // the level reads 49.
            return int32_t(std::trunc(fraction * 100.0));
        }
        // The product is taken in 64 bits because a percent times a range of up to 4294967295 does
        // not fit in 32. Percent 50 over 0 to 65535 gives 3276750, then 32767.5, which truncates
        // to 32767.
        const int64_t product = int64_t(percent) * (int64_t(maximum) - int64_t(minimum));
        double value = std::trunc(double(minimum) + double(product) / 100.0);
        // Clamping to the range, whichever of minimum and maximum is larger, keeps a percent below
        // 0 or above 100 from leaving the control's range.
        value = std::clamp(value, double(std::min(minimum, maximum)), double(std::max(minimum, maximum)));
        system.SetControlValue(i, uint32_t(id), uint32_t(value));
        // The write's success is not checked; the set path always returns -1.
        return -1;
    }
    return -1;
}

int32_t ReadMicrophoneLevel(platform::CaptureMixerSystem& system, const std::string& deviceName) {
    // The path is chosen anew on each read, as it is on each write below.
    return UsesEndpointVolumePath() ? EndpointVolume(system, deviceName, Access::kGet, 0)
                                    : MixerVolume(system, deviceName, Access::kGet, 0);
}

void WriteMicrophoneLevel(platform::CaptureMixerSystem& system, const std::string& deviceName, int32_t percent) {
    if (UsesEndpointVolumePath()) {
        EndpointVolume(system, deviceName, Access::kSet, percent);
    } else {
        MixerVolume(system, deviceName, Access::kSet, percent);
    }
}

}  // namespace

// When the version cannot be read, the mixer path is used.
bool UsesEndpointVolumePath() {
    platform::VersionRecord record{};
    record.recordSize = platform::kVersionRecordSize;
    return platform::GetVersionRecord(&record) && record.majorVersion == 6;
}

// Each operation below makes all its calls to the system of one CaptureMixerOperation, so the devices are
// listed once per operation.

int32_t EndpointGetMicrophoneVolume(const std::string& deviceName) {
    platform::CaptureMixerOperation operation;
    return EndpointVolume(operation.System(), deviceName, Access::kGet, 0);
}

void EndpointSetMicrophoneVolume(const std::string& deviceName, int32_t percent) {
    platform::CaptureMixerOperation operation;
    EndpointVolume(operation.System(), deviceName, Access::kSet, percent);
}

int32_t MixerGetMicrophoneVolume(const std::string& deviceName) {
    platform::CaptureMixerOperation operation;
    return MixerVolume(operation.System(), deviceName, Access::kGet, 0);
}

void MixerSetMicrophoneVolume(const std::string& deviceName, int32_t percent) {
    platform::CaptureMixerOperation operation;
    MixerVolume(operation.System(), deviceName, Access::kSet, percent);
}

int32_t GetMicrophoneVolume(const std::string& deviceName) {
    platform::CaptureMixerOperation operation;
    return ReadMicrophoneLevel(operation.System(), deviceName);
}

void SetMicrophoneVolume(const std::string& deviceName, int32_t percent) {
    platform::CaptureMixerOperation operation;
    WriteMicrophoneLevel(operation.System(), deviceName, percent);
}

SelectedSource FindSelectedRecordingSource(const platform::WaveInMixer&, const platform::MixerLine& destination) {
    SelectedSource result;
    for (const auto& control : destination.controls) {
        // A control counts as a source selector when all the mux bits are set in its type. Each
        // such control can replace the result, so the last one with a selected item wins.
        if ((control.type & platform::kMixerControlMux) != platform::kMixerControlMux) continue;
        // At least one channel is assumed, so a destination that reports 0 channels does not
        // divide by zero; with 2 channels and 6 item names there are 3 items.
        const size_t channels = std::max<uint32_t>(destination.channels, 1);
        const size_t items = control.itemNames.size() / channels;
        // The first channel's entries come first.
        for (size_t item = 0; item < items && item < control.itemValues.size(); ++item) {
            // The first nonzero value marks this control's selected item.
            if (control.itemValues[item] != 0) {
                result.index = int32_t(item);
                result.name = control.itemNames[item];
                break;
            }
        }
    }
    return result;
}

int64_t FindMixerVolumeControl(uint32_t waveInIndex) {
    platform::CaptureMixerOperation operation;
    return VolumeControlOf(operation.System(), waveInIndex);
}

void AdjustMicrophoneVolume(const std::string& deviceName, float factor, float low, float high) {
    // Gives up on a negative factor, a factor of exactly 1, or bounds that are inverted or lie
    // outside 0 to 1.
    if (factor < 0.0f || factor == 1.0f || low > high || low < 0.0f || high > 1.0f) return;
    platform::CaptureMixerOperation operation;
    const int32_t current = ReadMicrophoneLevel(operation.System(), deviceName);
    // A result of -1 means no device matched or the read failed, so nothing is written.
    if (current == -1) return;
    const float level = float(current) / 100.0f;
    // Raising a level already at or above high, or lowering one already at or below low, leaves it
    // unchanged.
    if (factor > 1.0f && high <= level) return;
    if (factor < 1.0f && low >= level) return;
    const float product = factor * level;
    // The product is kept within low and high. With a level of 40, a factor of 1.5, low 0.1 and
    // high 0.5, the product 0.6 is cut to 0.5, so 50 is written over 40.
    float target = low < product ? product : low;
    if (!(target < high)) target = high;
    // The percentage is taken from the single-precision level without rounding it to single precision again.
    double percent = 100.0 * double(target);
    // The written percentage stays between 1 and 99, so this function never writes 0 or 100.
    if (percent < 1.0) percent = 1.0;
    int32_t wanted = int32_t(std::trunc(percent));
    if (wanted > 99) wanted = 99;
    if (wanted != current) WriteMicrophoneLevel(operation.System(), deviceName, wanted);
}

void RaiseMicrophoneVolume(const std::string& deviceName, float fraction) {
    // Only fractions strictly between 0 and 1 are accepted.
    if (fraction <= 0.0f || fraction >= 1.0f) return;
    platform::CaptureMixerOperation operation;
    const int32_t current = ReadMicrophoneLevel(operation.System(), deviceName);
    if (current == -1) return;
    // The level is never lowered: the larger of the current level and the target is truncated.
    // Because 0.45f lies just under 0.45, a fraction of 0.45 gives 44, so with a current level of
    // 30 the device is set to 44.
    const double wanted = std::trunc(std::max(double(float(current)), 100.0 * double(fraction)));
    if (int32_t(wanted) != current) WriteMicrophoneLevel(operation.System(), deviceName, int32_t(wanted));
}
