#pragma once
// The machine's sound cards through ALSA (which also reaches PipeWire and PulseAudio through their ALSA
// plugins), in the shape of the sound layer, and their capture mixer elements as the recording-level
// controls.
//
// Devices are the cards' capture and playback PCMs, listed afresh on every call with the system's default
// PCM first. A device's identifier is made from the card's id string and the PCM's number, so it stays the
// same across runs and re-plugs. Buffers are rings in memory: a capture ring is filled, and a playback ring
// drained, by non-blocking reads and writes on every call a device makes, so nothing ever waits on the card.
// Overruns and underruns are recovered and shown once as the buffer-lost status bit; a card that went away
// answers kSoundNoDevice. A PCM that keeps no time of its own (one that always has room and data) is paced
// by the clock seam instead.

#include "platform/capture_mixer.h"
#include "platform/sound_system.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _snd_config;

namespace platform {

// A listed device and the ALSA PCM name it opens.
struct ListedPcm {
    SoundDeviceInfo info;
    std::string pcmName;
};

// What the capture mixer needs of the sound layer: the capture devices and their PCMs. Every call walks the
// sound cards afresh (opening each card's PCMs), so a caller takes one list for all it does at once.
class CapturePcmSource {
public:
    virtual ~CapturePcmSource() = default;
    virtual std::vector<ListedPcm> CapturePcms() = 0;
};

class AlsaSoundSystem final : public SoundSystem, public CapturePcmSource {
public:
    // configText, when given, is ALSA configuration searched for PCM names instead of the system's (tests
    // define file and null PCMs there); such PCMs join the lists through AddPcm.
    explicit AlsaSoundSystem(const std::string& configText = {});
    ~AlsaSoundSystem() override;

    // Lists a PCM by its ALSA name (after the cards' own).
    void AddPcm(const std::string& pcmName, const std::string& displayName, bool capture);
    // Lists a PCM that the program makes itself: opener answers 0 with a new snd_pcm_t (non-blocking) in
    // *pcm, or a negative ALSA error. The key stands for the PCM's name.
    using PcmOpener = std::function<int(void** pcm)>;
    void AddPcmOpener(const std::string& key, const std::string& displayName, bool capture, PcmOpener opener);
    // The ALSA name a listed device opens.
    std::string PcmNameOf(const SoundDeviceId& id, bool capture);

    std::vector<SoundDeviceInfo> CaptureDevices() override;
    std::vector<SoundDeviceInfo> PlaybackDevices() override;
    int32_t OpenCapture(const SoundDeviceId& id, std::unique_ptr<SoundCaptureDevice>* device) override;
    int32_t OpenPlayback(const SoundDeviceId& id, std::unique_ptr<SoundPlaybackDevice>* device) override;
    std::vector<ListedPcm> CapturePcms() override;

    // Opens a PCM by name (in the configuration given, if any); a negative ALSA error when it cannot.
    int OpenPcm(const std::string& name, bool capture, void** pcm);

private:
    std::vector<ListedPcm> List(bool capture);

    std::mutex mutex_;
    _snd_config* config_ = nullptr;
    std::vector<ListedPcm> extra_[2];  // [0] playback, [1] capture
    std::map<std::string, PcmOpener> openers_;
};

// The capture mixer elements of the cards whose capture devices the source lists, seen as endpoints and as
// wave-in mixers named like the devices. Each call lists the devices once; the mixer that ForOneOperation
// makes lists them once for all its calls.
class AlsaCaptureMixer final : public CaptureMixerSystem {
public:
    explicit AlsaCaptureMixer(CapturePcmSource& source) : source_(source) {}

    std::unique_ptr<CaptureMixerSystem> ForOneOperation() override;
    int32_t EndpointCount() override;
    bool EndpointFriendlyName(int32_t index, std::u16string* name) override;
    bool GetEndpointVolume(int32_t index, float* level) override;
    bool SetEndpointVolume(int32_t index, float level) override;
    uint32_t WaveInCount() override;
    bool OpenWaveInMixer(uint32_t index, WaveInMixer* mixer) override;
    bool GetControlValue(uint32_t index, uint32_t controlId, uint32_t* value) override;
    bool SetControlValue(uint32_t index, uint32_t controlId, uint32_t value) override;

private:
    struct Element;
    AlsaCaptureMixer(CapturePcmSource& source, std::vector<ListedPcm> devices)
        : source_(source), devices_(std::move(devices)) {}
    // The list this mixer was made with, or a fresh one.
    std::vector<ListedPcm> Devices();
    // The capture element of listed capture device i, opened for this call.
    std::unique_ptr<Element> Open(uint32_t index, std::string* name);

    CapturePcmSource& source_;
    std::optional<std::vector<ListedPcm>> devices_;
};

// The machine's sound system and its capture mixer, made on first use; what the sound layer and the
// recording-level controls answer while no other system is installed.
SoundSystem& MachineSoundSystem();
CaptureMixerSystem& MachineCaptureMixer();

}  // namespace platform
