/*
 * Simulates sound devices in memory for tests: named capture and playback devices, each holding
 * shared VirtualRing buffers whose cursors move with the performance counter. Buffer calls take
 * the card's mutex, run Advance to bring the ring up to the present, and answer from the ring's
 * state; injected failures, scripted positions and short locks let a test bend those answers.
 * Advance is where time turns into data: capture rings take 16-bit samples from the device's feed,
 * and playback rings copy each passed byte into played_ for TakePlayed. Removing a device marks
 * its rings gone, while buffers and tests keep them alive through shared pointers.
 */
#include "platform/virtual_sound_card.h"

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform {

namespace {

// The rest of the layer's status for a call that was told to fail.
#define ZEL_VIRTUAL_FAIL(call)                       \
    do {                                             \
        const int32_t injected = card_->Failure(call); \
        if (injected != kSoundOk) return injected;   \
    } while (0)

// Folds each name byte into two 64-bit accumulators, seeded differently for capture and playback,
// and stores them as the id's two halves; equal names on the same side get equal ids, and Find
// then sees only the first.
SoundDeviceId IdFromName(const std::string& name, bool capture) {
    SoundDeviceId id{};
    uint64_t a = 1469598103934665603ULL ^ (capture ? 0x5a : 0xa5);
    uint64_t b = 1099511628211ULL * 31 + (capture ? 7 : 11);
    for (unsigned char c : name) {
        a = (a ^ c) * 1099511628211ULL;
        b = (b + c) * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    std::memcpy(id.data(), &a, 8);
    std::memcpy(id.data() + 8, &b, 8);
    return id;
}

}  // namespace

VirtualRing::VirtualRing(VirtualSoundCard* card, const SoundDeviceId& device, bool capture, const WaveFormat& format,
                         uint32_t bytes)
    : card_(card), device_(device), capture_(capture), format_(format), data_(bytes, 0) {}

// Ten milliseconds of frames, capped at half the ring rounded down to whole blocks: 48000 Hz with
// blockAlign 2 gives 960 bytes, but a 1000-byte ring caps it at 500.
uint32_t VirtualRing::LeadBytes() const {
    const uint32_t align = std::max<uint32_t>(format_.blockAlign, 1);
    return std::min<uint32_t>(format_.samplesPerSecond / 100 * align, Size() / 2 / align * align);
}

// passedBytes_ counts the bytes the cursor has passed since the ring was made, across laps;
// doneBytes_ trails it as the count already filled or recorded. It does not lock; its callers hold
// the card's mutex.
void VirtualRing::Advance() {
    const uint64_t size = data_.size();
    if (size == 0 || gone_) return;
    if (running_) {
        const int64_t elapsed = PerfCounter() - startCounter_;
        // Elapsed counter ticks become frames at the format's rate; the 128-bit product keeps
        // ticks times rate from overflowing.
        const uint64_t frames =
            elapsed > 0 ? uint64_t((__int128)elapsed * format_.samplesPerSecond / PerfFrequency()) : 0;
        uint64_t passed = startBytes_ + frames * std::max<uint32_t>(format_.blockAlign, 1);
        if (!looping_) {
            // A one-shot run stops at the end of the lap it started in: with size 1000 and
            // startBytes_ 2300, end is 3000.
            const uint64_t end = startBytes_ - startBytes_ % size + size;
            if (passed >= end) {
                passed = end;
                running_ = false;
                startBytes_ = end;
            }
        }
        passedBytes_ = passed;
    }
    // Capture fills what the read position passed; playback records what the play cursor passed. A gap
    // longer than the ring only touches the ring's length of it.
    if (passedBytes_ > doneBytes_ + size) doneBytes_ = passedBytes_ - size;
    VirtualSoundCard::Device* device = card_->Find(device_);
    for (; doneBytes_ < passedBytes_; ++doneBytes_) {
        const uint64_t at = doneBytes_ % size;
        if (capture_) {
            // One 16-bit little-endian sample per two bytes, at even counts; an empty feed or a
            // missing device gives silence.
            if (doneBytes_ % 2 == 0) {
                int16_t sample = 0;
                if (device && !device->feed.empty()) {
                    sample = device->feed.front();
                    device->feed.pop_front();
                }
                data_[at] = uint8_t(uint16_t(sample) & 0xFF);
                if (at + 1 < size) data_[at + 1] = uint8_t(uint16_t(sample) >> 8);
            }
        } else {
            // played_ grows until TakePlayed empties it.
            played_.push_back(data_[at]);
        }
    }
}

// The cursor's place in the ring is the passed count modulo the ring's size.
uint32_t VirtualRing::Position() { return data_.empty() ? 0 : uint32_t(passedBytes_ % data_.size()); }

bool VirtualRing::IsRunning() {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    Advance();
    return running_;
}

uint32_t VirtualRing::Cursor() {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    Advance();
    return Position();
}

// IsGone and IsLooping read flags that Advance never changes, so they skip it.
bool VirtualRing::IsGone() {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    return gone_;
}

bool VirtualRing::IsLooping() {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    return looping_;
}

// A copy of the whole ring, brought up to the present first.
std::vector<uint8_t> VirtualRing::Bytes() {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    Advance();
    return data_;
}

// Writes wrap past the end: offset 990 with 20 bytes on a 1000-byte ring writes ten at the end and
// ten at the start.
void VirtualRing::WriteBytes(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    for (size_t i = 0; i < bytes.size() && !data_.empty(); ++i) data_[(offset + i) % data_.size()] = bytes[i];
}

// Hands out everything played since the last call and starts a new record.
std::vector<uint8_t> VirtualRing::TakePlayed() {
    std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
    Advance();
    std::vector<uint8_t> out;
    out.swap(played_);
    return out;
}

// Wraps one shared ring; each call returns its injected failure first, and the calls that check
// gone_ report a removed device as kSoundNoDevice.
class VirtualSoundBuffer final : public SoundBuffer {
public:
    VirtualSoundBuffer(VirtualSoundCard* card, std::shared_ptr<VirtualRing> ring)
        : card_(card), ring_(std::move(ring)) {}

    uint32_t Size() const override { return ring_->Size(); }

    int32_t GetCurrentPosition(uint32_t* first, uint32_t* second) override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kGetCurrentPosition);
        if (ring_->gone_) return kSoundNoDevice;
        ring_->Advance();
        uint32_t a, b;
        // Scripted positions replace both cursors for every buffer of the card until
        // StopScriptingPositions.
        if (card_->scripted_) {
            a = card_->scriptedFirst_;
            b = card_->scriptedSecond_;
        } else {
            const uint32_t position = ring_->Position();
            // The second cursor runs LeadBytes ahead, wrapping: position 9000 with a lead of 960
            // in a 9600-byte ring gives 360.
            const uint32_t ahead = Size() ? (position + ring_->LeadBytes()) % Size() : 0;
            // Capture: (capture position, read position); playback: (play cursor, write cursor).
            a = ring_->IsCapture() ? ahead : position;
            b = ring_->IsCapture() ? position : ahead;
        }
        if (first) *first = a;
        if (second) *second = b;
        return kSoundOk;
    }

    int32_t GetStatus(uint32_t* status) override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kGetStatus);
        if (ring_->gone_) return kSoundNoDevice;
        ring_->Advance();
        uint32_t bits = 0;
        // Looping shows only while running, in the bit that capture or playback uses.
        if (ring_->running_) {
            bits |= kSoundStatusPlaying;
            if (ring_->looping_) bits |= ring_->IsCapture() ? kSoundStatusCaptureLooping : kSoundStatusLooping;
        }
        if (!ring_->IsCapture()) bits |= kSoundStatusLocSoftware;
        *status = bits;
        return kSoundOk;
    }

    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kLock);
        const uint32_t size = Size();
        // A lock may span the whole ring but never more.
        if (offset >= size || bytes == 0 || bytes > size) return kSoundInvalidParam;
        ring_->Advance();
        // Splits at the end of the ring: offset 900 for 200 bytes of a 1000-byte ring lends 100 at
        // 900 and 100 from the start.
        uint32_t one = std::min(bytes, size - offset);
        uint32_t two = bytes - one;
        // A short lock lends two bytes fewer, taken from the wrapped part first: the split above
        // gives 100 and 98, while offset 0 for 1 byte lends nothing.
        if (card_->shortLock_) {
            if (two >= 2) {
                two -= 2;
            } else {
                one -= std::min<uint32_t>(one, 2 - two);
                two = 0;
            }
        }
        *first = ring_->data_.data() + offset;
        *firstBytes = one;
        if (second) *second = two ? ring_->data_.data() : nullptr;
        if (secondBytes) *secondBytes = two;
        return kSoundOk;
    }

    // The lent regions point straight into the ring, so there is nothing to copy back.
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kUnlock);
        return kSoundOk;
    }

    int32_t Start(bool looping) override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kStart);
        if (ring_->gone_) return kSoundNoDevice;
        ring_->Advance();
        ring_->running_ = true;
        ring_->looping_ = looping;
        // The run is timed from here: Advance adds the frames since startCounter_ to startBytes_.
        ring_->startBytes_ = ring_->passedBytes_;
        ring_->startCounter_ = PerfCounter();
        return kSoundOk;
    }

    int32_t Stop() override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kStop);
        ring_->Advance();
        ring_->running_ = false;
        // Freezes the cursor where Advance left it, so a later Start resumes there.
        ring_->startBytes_ = ring_->passedBytes_;
        return kSoundOk;
    }

    int32_t SetCurrentPosition(uint32_t position) override {
        std::lock_guard<std::recursive_mutex> hold(card_->mutex_);
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kSetCurrentPosition);
        if (ring_->IsCapture()) return kSoundInvalidCall;
        const uint32_t size = Size();
        if (position >= size) return kSoundInvalidParam;
        ring_->Advance();
        // Keeps the current lap and moves within it: passed 2300 in a 1000-byte ring with position
        // 100 gives 2100, even when that is backwards.
        const uint64_t passed = ring_->passedBytes_ - ring_->passedBytes_ % size + position;
        ring_->passedBytes_ = passed;
        // doneBytes_ jumps with it, so bytes jumped over are not recorded as played.
        ring_->doneBytes_ = passed;
        ring_->startBytes_ = passed;
        ring_->startCounter_ = PerfCounter();
        return kSoundOk;
    }

private:
    VirtualSoundCard* card_;
    std::shared_ptr<VirtualRing> ring_;
};

class VirtualCaptureDevice final : public SoundCaptureDevice {
public:
    VirtualCaptureDevice(VirtualSoundCard* card, const SoundDeviceId& id) : card_(card), id_(id) {}
    int32_t CreateCaptureBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) override {
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kCreateCaptureBuffer);
        return card_->MakeBuffer(id_, true, format, bytes, buffer);
    }

private:
    VirtualSoundCard* card_;
    SoundDeviceId id_;
};

class VirtualPlaybackDevice final : public SoundPlaybackDevice {
public:
    VirtualPlaybackDevice(VirtualSoundCard* card, const SoundDeviceId& id) : card_(card), id_(id) {}
    int32_t SetCooperativeLevel(void*, uint32_t) override {
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kSetCooperativeLevel);
        return kSoundOk;
    }
    int32_t CreateSoundBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) override {
        ZEL_VIRTUAL_FAIL(VirtualSoundCard::kCreateSoundBuffer);
        return card_->MakeBuffer(id_, false, format, bytes, buffer);
    }

private:
    VirtualSoundCard* card_;
    SoundDeviceId id_;
};

// Capture devices report one channel; a repeated name adds a second entry with the same id.
SoundDeviceId VirtualSoundCard::AddCaptureDevice(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Device device;
    device.info.id = IdFromName(name, true);
    device.info.name = name;
    device.info.channels = 1;
    device.capture = true;
    devices_.push_back(device);
    return device.info.id;
}

SoundDeviceId VirtualSoundCard::AddPlaybackDevice(const std::string& name, uint32_t channels, SpeakerLayout layout) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Device device;
    device.info.id = IdFromName(name, false);
    device.info.name = name;
    device.info.channels = channels;
    device.info.layout = layout;
    devices_.push_back(device);
    return device.info.id;
}

// Rings stay alive through their shared pointers after the device is gone; every entry with this
// id is removed.
void VirtualSoundCard::RemoveDevice(const SoundDeviceId& id) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    for (Device& device : devices_) {
        if (device.info.id != id) continue;
        for (const auto& ring : device.buffers) {
            // What was captured or played up to now stays; nothing after.
            ring->Advance();
            ring->gone_ = true;
            ring->running_ = false;
        }
    }
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.info.id == id; }),
                   devices_.end());
}

// Does not lock: every caller here already holds mutex_, and the pointer lasts only until devices_
// changes.
VirtualSoundCard::Device* VirtualSoundCard::Find(const SoundDeviceId& id) {
    for (auto& device : devices_) {
        if (device.info.id == id) return &device;
    }
    return nullptr;
}

void VirtualSoundCard::FeedCapture(const SoundDeviceId& id, const std::vector<int16_t>& samples) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // Samples queue up per device; feeding an unknown id does nothing.
    if (Device* device = Find(id)) device->feed.insert(device->feed.end(), samples.begin(), samples.end());
}

std::vector<std::shared_ptr<VirtualRing>> VirtualSoundCard::Buffers(const SoundDeviceId& id) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Device* device = Find(id);
    return device ? device->buffers : std::vector<std::shared_ptr<VirtualRing>>{};
}

// Calls outside the table are ignored.
void VirtualSoundCard::SetFailure(Call call, int32_t status) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (call >= 0 && call < kCallCount) failures_[call] = status;
}

void VirtualSoundCard::ScriptPositions(uint32_t first, uint32_t second) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    scripted_ = true;
    scriptedFirst_ = first;
    scriptedSecond_ = second;
}

void VirtualSoundCard::StopScriptingPositions() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    scripted_ = false;
}

void VirtualSoundCard::SetShortLock(bool shortLock) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    shortLock_ = shortLock;
}

std::vector<SoundDeviceInfo> VirtualSoundCard::CaptureDevices() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    std::vector<SoundDeviceInfo> list;
    for (const auto& device : devices_) {
        if (device.capture) list.push_back(device.info);
    }
    return list;
}

std::vector<SoundDeviceInfo> VirtualSoundCard::PlaybackDevices() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    std::vector<SoundDeviceInfo> list;
    for (const auto& device : devices_) {
        if (!device.capture) list.push_back(device.info);
    }
    return list;
}

int32_t VirtualSoundCard::OpenCapture(const SoundDeviceId& id, std::unique_ptr<SoundCaptureDevice>* device) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // The open calls read the injected status directly rather than through the macro.
    if (failures_[kOpenCapture] != kSoundOk) return failures_[kOpenCapture];
    Device* found = Find(id);
    // An id of the other kind also answers kSoundNoDevice.
    if (!found || !found->capture) return kSoundNoDevice;
    *device = std::make_unique<VirtualCaptureDevice>(this, id);
    return kSoundOk;
}

int32_t VirtualSoundCard::OpenPlayback(const SoundDeviceId& id, std::unique_ptr<SoundPlaybackDevice>* device) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (failures_[kOpenPlayback] != kSoundOk) return failures_[kOpenPlayback];
    Device* found = Find(id);
    if (!found || found->capture) return kSoundNoDevice;
    *device = std::make_unique<VirtualPlaybackDevice>(this, id);
    return kSoundOk;
}

int32_t VirtualSoundCard::MakeBuffer(const SoundDeviceId& id, bool capture, const WaveFormat& format, uint32_t bytes,
                                     std::unique_ptr<SoundBuffer>* buffer) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Device* device = Find(id);
    if (!device) return kSoundNoDevice;
    // The size must be whole blocks: 1000 bytes with blockAlign 4 passes, 1002 does not.
    if (bytes == 0 || format.blockAlign == 0 || bytes % format.blockAlign != 0) return kSoundInvalidParam;
    auto ring = std::make_shared<VirtualRing>(this, id, capture, format, bytes);
    // The device keeps the ring so RemoveDevice and Buffers can reach it.
    device->buffers.push_back(ring);
    *buffer = std::make_unique<VirtualSoundBuffer>(this, ring);
    return kSoundOk;
}

}  // namespace platform
