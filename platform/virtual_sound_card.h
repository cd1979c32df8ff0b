#pragma once
// A sound card in memory, for tests. Its cursors move with the clock seam (a ManualClock in tests): a
// started buffer advances by its byte rate, looping or stopping at its end. A capture buffer fills, as its
// read position passes, with the samples a test fed the device (silence once they run out); a playback
// buffer records every byte its play cursor passes, which a test reads back. A test can also fix the cursors
// a device reports, make any call fail with a status of its choice, and make Lock lend a region of the
// wrong size. A removed device's buffers are dead for good, as a sound card's streams are once it is unplugged;
// a device added again under the same name opens new buffers that work.

#include "platform/sound_system.h"

#include <deque>
#include <mutex>
#include <vector>

namespace platform {

class VirtualSoundCard;

// The shared state of one buffer; the card and the device's SoundBuffer both hold it.
class VirtualRing {
public:
    VirtualRing(VirtualSoundCard* card, const SoundDeviceId& device, bool capture, const WaveFormat& format,
                uint32_t bytes);

    bool IsCapture() const { return capture_; }
    const WaveFormat& Format() const { return format_; }
    uint32_t Size() const { return uint32_t(data_.size()); }
    bool IsRunning();
    bool IsLooping();
    // True once the ring's device was removed: it never moves, captures or plays again.
    bool IsGone();
    // The clock-driven cursor: the read position of a capture buffer, the play cursor of a playback one.
    uint32_t Cursor();
    // A copy of the ring's bytes as they are now.
    std::vector<uint8_t> Bytes();
    void WriteBytes(uint32_t offset, const std::vector<uint8_t>& bytes);
    // Playback: the bytes played since the last call, in the order they were played.
    std::vector<uint8_t> TakePlayed();

private:
    friend class VirtualSoundBuffer;
    friend class VirtualSoundCard;

    // Brings cursors, captured data and played data up to the clock. Called with the card's lock held.
    void Advance();
    uint32_t Position();  // the clock-driven first cursor
    uint32_t LeadBytes() const;

    VirtualSoundCard* card_;
    SoundDeviceId device_;
    bool capture_;
    WaveFormat format_;
    std::vector<uint8_t> data_;
    bool running_ = false;
    bool looping_ = false;
    bool gone_ = false;
    uint64_t startBytes_ = 0;  // bytes the cursor had passed when it was last started or moved
    int64_t startCounter_ = 0;
    uint64_t doneBytes_ = 0;   // bytes captured into or played out of the ring so far (unwrapped)
    uint64_t passedBytes_ = 0; // bytes the cursor has passed (unwrapped)
    std::vector<uint8_t> played_;
};

class VirtualSoundCard final : public SoundSystem {
public:
    enum Call {
        kOpenCapture,
        kOpenPlayback,
        kSetCooperativeLevel,
        kCreateCaptureBuffer,
        kCreateSoundBuffer,
        kGetCurrentPosition,
        kGetStatus,
        kLock,
        kUnlock,
        kStart,
        kStop,
        kSetCurrentPosition,
        kCallCount
    };

    // Identifiers are made from the name, so the same name gives the same identifier in every run.
    SoundDeviceId AddCaptureDevice(const std::string& name);
    SoundDeviceId AddPlaybackDevice(const std::string& name, uint32_t channels = 2,
                                    SpeakerLayout layout = SpeakerLayout::kStereo);
    // The device leaves the system: its buffers answer kSoundNoDevice to their cursors, status and start from now
    // on, and stay so when a device of the same name is added again.
    void RemoveDevice(const SoundDeviceId& id);

    // Samples (interleaved 16-bit) that the capture device records next.
    void FeedCapture(const SoundDeviceId& id, const std::vector<int16_t>& samples);
    // Every buffer made for the device, oldest first.
    std::vector<std::shared_ptr<VirtualRing>> Buffers(const SoundDeviceId& id);
    // Makes every later call of that kind answer the status (0 lets it succeed again).
    void SetFailure(Call call, int32_t status);
    // While set, GetCurrentPosition of every buffer answers these cursors instead of the clock's.
    void ScriptPositions(uint32_t first, uint32_t second);
    void StopScriptingPositions();
    // While set, Lock lends two bytes less than asked.
    void SetShortLock(bool shortLock);

    std::vector<SoundDeviceInfo> CaptureDevices() override;
    std::vector<SoundDeviceInfo> PlaybackDevices() override;
    int32_t OpenCapture(const SoundDeviceId& id, std::unique_ptr<SoundCaptureDevice>* device) override;
    int32_t OpenPlayback(const SoundDeviceId& id, std::unique_ptr<SoundPlaybackDevice>* device) override;

private:
    friend class VirtualRing;
    friend class VirtualSoundBuffer;
    friend class VirtualCaptureDevice;
    friend class VirtualPlaybackDevice;

    struct Device {
        SoundDeviceInfo info;
        bool capture = false;
        std::deque<int16_t> feed;
        std::vector<std::shared_ptr<VirtualRing>> buffers;
    };

    Device* Find(const SoundDeviceId& id);
    int32_t Failure(Call call) const { return failures_[call]; }
    int32_t MakeBuffer(const SoundDeviceId& id, bool capture, const WaveFormat& format, uint32_t bytes,
                       std::unique_ptr<SoundBuffer>* buffer);

    std::recursive_mutex mutex_;
    std::vector<Device> devices_;
    int32_t failures_[kCallCount] = {};
    bool scripted_ = false;
    uint32_t scriptedFirst_ = 0;
    uint32_t scriptedSecond_ = 0;
    bool shortLock_ = false;
};

}  // namespace platform
