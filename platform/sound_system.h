#pragma once
// The sound layer: capture and playback devices with ring buffers, in the shape the audio devices expect.
//
// A device list gives each device a stable 16-byte identifier and a readable name. A device opened for
// capture or playback makes ring buffers; a buffer reports two cursors (capture: the capture position and
// the read position before which everything is finished; playback: the play cursor and the write cursor,
// before which nothing may be written), lends regions of itself through Lock and Unlock (two regions when
// the range wraps past the end), and starts and stops, looping or once. Every call answers a status: 0 for
// success, negative for a failure (the values below).
//
// Two backends implement it: the virtual card (virtual_sound_card.h), whose cursors follow the clock seam
// and which tests script, and the machine's sound cards. SetSoundSystem picks the one in use.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr int32_t kSoundOk = 0;
inline constexpr int32_t kSoundRecovered = 1;  // success, after recovering from an overrun or underrun
inline constexpr int32_t kSoundFailed = int32_t(0x80004005);
inline constexpr int32_t kSoundOutOfMemory = int32_t(0x8007000E);
inline constexpr int32_t kSoundInvalidParam = int32_t(0x80070057);
inline constexpr int32_t kSoundNoDevice = int32_t(0x88780078);
inline constexpr int32_t kSoundBufferLost = int32_t(0x88780096);
inline constexpr int32_t kSoundInvalidCall = int32_t(0x88780032);

// Status bits of a buffer.
inline constexpr uint32_t kSoundStatusPlaying = 0x1;      // playing or capturing
inline constexpr uint32_t kSoundStatusBufferLost = 0x2;   // playback
inline constexpr uint32_t kSoundStatusCaptureLooping = 0x2;
inline constexpr uint32_t kSoundStatusLooping = 0x4;      // playback
inline constexpr uint32_t kSoundStatusLocHardware = 0x8;
inline constexpr uint32_t kSoundStatusLocSoftware = 0x10;
inline constexpr uint32_t kSoundStatusTerminated = 0x20;

// Wave format tags.
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

using SoundDeviceId = std::array<uint8_t, 16>;

// The speaker layout a playback device reports.
enum class SpeakerLayout { kUnknown, kHeadphones, kStereo, kFivePointOne, kSevenPointOne };

struct SoundDeviceInfo {
    SoundDeviceId id{};
    std::string name;
    uint32_t channels = 2;  // the most the device offers
    SpeakerLayout layout = SpeakerLayout::kUnknown;
};

struct WaveFormat {
    uint16_t formatTag = kWaveFormatPcm;
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 48000;
    uint32_t bytesPerSecond = 96000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint32_t channelMask = 0;  // extensible formats
    bool floatSamples = false; // extensible formats: the sub-format is float rather than PCM
};

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    virtual uint32_t Size() const = 0;
    // Capture: (capture position, read position). Playback: (play cursor, write cursor).
    virtual int32_t GetCurrentPosition(uint32_t* first, uint32_t* second) = 0;
    virtual int32_t GetStatus(uint32_t* status) = 0;
    // Lends bytes from offset on; the second region is the part that wrapped to the start (null and 0
    // when none).
    virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes) = 0;
    virtual int32_t Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    virtual int32_t Start(bool looping) = 0;
    virtual int32_t Stop() = 0;
    // Playback only: moves the play cursor.
    virtual int32_t SetCurrentPosition(uint32_t position) = 0;
};

class SoundCaptureDevice {
public:
    virtual ~SoundCaptureDevice() = default;
    virtual int32_t CreateCaptureBuffer(const WaveFormat& format, uint32_t bytes,
                                        std::unique_ptr<SoundBuffer>* buffer) = 0;
};

class SoundPlaybackDevice {
public:
    virtual ~SoundPlaybackDevice() = default;
    // The priority level (2) is the one the playback device asks for.
    virtual int32_t SetCooperativeLevel(void* window, uint32_t level) = 0;
    virtual int32_t CreateSoundBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) = 0;
};

class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    // Default devices first.
    virtual std::vector<SoundDeviceInfo> CaptureDevices() = 0;
    virtual std::vector<SoundDeviceInfo> PlaybackDevices() = 0;
    virtual int32_t OpenCapture(const SoundDeviceId& id, std::unique_ptr<SoundCaptureDevice>* device) = 0;
    virtual int32_t OpenPlayback(const SoundDeviceId& id, std::unique_ptr<SoundPlaybackDevice>* device) = 0;
};

// The sound system in use. Until one is installed, the machine's own (alsa_sound_system.h) answers.
// Returns the previous one; the caller keeps the installed one alive.
SoundSystem* SetSoundSystem(SoundSystem* system);
SoundSystem& CurrentSoundSystem();

}  // namespace platform
