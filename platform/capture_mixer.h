#pragma once
// The recording-level controls of the capture devices, seen two ways: as capture endpoints with a friendly
// name and a volume scalar from 0 to 1, and as one mixer per wave-in device whose lines carry volume, mute and
// source-selection controls with unsigned bounds.
//
// Production installs the sound card's controls; tests use VirtualCaptureMixer, which keeps a volume and a
// mute per virtual capture device and can be told to fail any call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Line component types and control types of the mixer view.
inline constexpr uint32_t kMixerLineDstWaveIn = 7;
inline constexpr uint32_t kMixerLineSrcLine = 0x1002;
inline constexpr uint32_t kMixerLineSrcMicrophone = 0x1003;
inline constexpr uint32_t kMixerControlVolume = 0x50030001;
inline constexpr uint32_t kMixerControlMute = 0x20010002;
inline constexpr uint32_t kMixerControlMux = 0x70010001;     // one item selected
inline constexpr uint32_t kMixerControlMixer = 0x71010001;   // several items selected
inline constexpr size_t kMixerProductNameChars = 31;         // longer product names are cut

struct MixerControl {
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t value = 0;                  // of a volume or mute control
    std::vector<std::string> itemNames;  // of a list control: channels x items entries
    std::vector<uint8_t> itemValues;     // the same count, nonzero for a selected item
};

struct MixerLine {
    uint32_t componentType = 0;
    std::string name;
    uint32_t channels = 1;
    std::vector<MixerControl> controls;
};

struct MixerDestination {
    MixerLine line;
    std::vector<MixerLine> sources;  // the destination's connections
};

struct WaveInMixer {
    std::string productName;  // at most kMixerProductNameChars characters
    std::vector<MixerDestination> destinations;
};

class CaptureMixerSystem {
public:
    virtual ~CaptureMixerSystem() = default;

    // The system one operation (a read, a write, or a read and a write of one level) makes all its calls
    // to. A system that lists the devices on every call answers with one that has listed them once, now;
    // null means that this system serves the operation itself.
    virtual std::unique_ptr<CaptureMixerSystem> ForOneOperation() { return nullptr; }

    // Active capture endpoints; -1 when they cannot be listed.
    virtual int32_t EndpointCount() = 0;
    virtual bool EndpointFriendlyName(int32_t index, std::u16string* name) = 0;
    virtual bool GetEndpointVolume(int32_t index, float* level) = 0;
    virtual bool SetEndpointVolume(int32_t index, float level) = 0;

    virtual uint32_t WaveInCount() = 0;
    // A snapshot of wave-in device i's mixer (lines, controls and their values); false when it cannot be opened.
    virtual bool OpenWaveInMixer(uint32_t index, WaveInMixer* mixer) = 0;
    virtual bool GetControlValue(uint32_t index, uint32_t controlId, uint32_t* value) = 0;
    virtual bool SetControlValue(uint32_t index, uint32_t controlId, uint32_t value) = 0;
};

// Capture devices that exist only in memory. Each added device is an endpoint and a wave-in mixer whose
// wave-in destination has a microphone line with a volume control (0 to 65535) and a mute control; both views
// share one volume and one mute. Safe to use from several threads.
class VirtualCaptureMixer final : public CaptureMixerSystem {
public:
    static constexpr uint32_t kVolumeMaximum = 65535;
    static constexpr uint32_t kVolumeControlId = 1;
    static constexpr uint32_t kMuteControlId = 2;

    enum Operation {
        kEnumerateEndpoints,
        kReadEndpointName,
        kReadEndpointVolume,
        kWriteEndpointVolume,
        kOpenMixer,
        kReadControl,
        kWriteControl,
        kOperationCount
    };

    // Adds a device named by UTF-8 text with the volume given as a scalar; returns its index.
    uint32_t AddDevice(const std::string& name, float volume = 0.5f);
    // Replaces the mixer view of device i with a layout of the test's own; the control values set in it are
    // read back and written as given (the device's shared volume no longer applies to it).
    void SetMixerLayout(uint32_t index, const WaveInMixer& mixer);
    float GetVolume(uint32_t index);
    void SetVolume(uint32_t index, float volume);
    bool GetMute(uint32_t index);
    void SetMute(uint32_t index, bool mute);
    // Number of volume writes through either view, so tests can see that nothing was written.
    uint32_t WriteCount();
    // Makes every later call of that operation fail (or succeed again).
    void SetFailure(Operation operation, bool fail);

    int32_t EndpointCount() override;
    bool EndpointFriendlyName(int32_t index, std::u16string* name) override;
    bool GetEndpointVolume(int32_t index, float* level) override;
    bool SetEndpointVolume(int32_t index, float level) override;
    uint32_t WaveInCount() override;
    bool OpenWaveInMixer(uint32_t index, WaveInMixer* mixer) override;
    bool GetControlValue(uint32_t index, uint32_t controlId, uint32_t* value) override;
    bool SetControlValue(uint32_t index, uint32_t controlId, uint32_t value) override;

private:
    struct Device {
        std::string name;
        float volume = 0.5f;
        bool mute = false;
        bool customLayout = false;
        WaveInMixer layout;
    };

    bool Fails(Operation operation) const { return failures_[operation]; }
    static MixerControl* FindControl(WaveInMixer& mixer, uint32_t controlId);
    WaveInMixer DefaultLayout(const Device& device) const;

    std::mutex mutex_;
    std::vector<Device> devices_;
    bool failures_[kOperationCount] = {};
    uint32_t writes_ = 0;
};

// The system of one operation, taken from CurrentCaptureMixerSystem when the operation begins.
class CaptureMixerOperation {
public:
    CaptureMixerOperation();
    CaptureMixerSystem& System() { return own_ ? *own_ : current_; }

private:
    CaptureMixerSystem& current_;
    std::unique_ptr<CaptureMixerSystem> own_;
};

// UTF-8 text as UTF-16 code units; an invalid sequence gives U+FFFD for each byte it spoils.
std::u16string Utf8ToUtf16(const std::string& text);

// The system whose controls the microphone-volume operations use. Until one is installed, the machine's
// sound cards' capture mixers answer (alsa_sound_system.h). Returns the previous one; the caller keeps the installed one alive.
CaptureMixerSystem* SetCaptureMixerSystem(CaptureMixerSystem* system);
CaptureMixerSystem& CurrentCaptureMixerSystem();

}  // namespace platform
