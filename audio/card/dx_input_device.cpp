/*
 * Captures mono 16-bit microphone audio into a platform capture buffer that serves as a ring of
 * blockCount_ blocks of blockBytes_ bytes. Init opens the device, builds the ring and a decimating
 * resampler, and StartRec starts capture. RecTick is called repeatedly: it reads the two cursors
 * and takes at most one finished block at readOffset_. It converts that block to float, decimates
 * it and hands the result to the lane. readOffset_ is the read position shared by RecTick, StopRec
 * and the restart after a failed lock. Device identifiers are a four-letter tag followed by the
 * platform device id.
 */
#include "audio/card/dx_input_device.h"

#include "audio/card/microphone_volume.h"
#include "audio/devices/audio_format.h"
#include "audio/lanes/capture_lane.h"
#include "dsp/convert.h"
#include "foundation/file_io.h"
#include "foundation/log_level.h"
#include "foundation/logger.h"

#include <algorithm>
#include <cstdarg>
#include <new>

namespace {
constexpr const char* kTickTag = "WendEngine::rec_tick";
}  // namespace

// Bytes 0 to 3 hold the tag without its terminating null. The device id follows from byte 4, which
// is where SoundIdOfGuid reads it back.
DeviceGUID SoundDeviceGuid(const char (&tag)[5], const platform::SoundDeviceId& deviceId) {
    DeviceGUID guid;
    std::copy(tag, tag + 4, guid.bytes.begin());
    std::copy(deviceId.begin(), deviceId.end(), guid.bytes.begin() + 4);
    return guid;
}

platform::SoundDeviceId SoundIdOfGuid(const DeviceGUID& guid) {
    platform::SoundDeviceId id{};
    std::copy_n(guid.bytes.begin() + 4, id.size(), id.begin());
    return id;
}

// Clone builds on this constructor. The copy has no capture device, ring or resampler until its
// own Init runs.
DXInputDevice::DXInputDevice() : InputDevice(0, "", kDeviceTypeCapture) {}

DXInputDevice::DXInputDevice(const std::string& description, const platform::SoundDeviceId& deviceId, uint32_t id)
    : InputDevice(id, description, kDeviceTypeCapture) {
    guid_ = SoundDeviceGuid("dxid", deviceId);
}

// The ring is released before the device it was made from.
DXInputDevice::~DXInputDevice() {
    captureBuffer_.reset();
    capture_.reset();
}

void DXInputDevice::Log(int32_t level, const char* tag, const char* format, ...) {
    if (!logger_) return;
    va_list args;
    va_start(args, format);
    logger_->Write(level, tag, format, args);
    va_end(args);
}

platform::SoundDeviceId DXInputDevice::SoundId() const { return SoundIdOfGuid(guid_); }

void DXInputDevice::CopyFrom(const InputDevice& other) { InputDevice::CopyFrom(other); }

InputDevice* DXInputDevice::Clone() {
    auto* copy = new (std::nothrow) DXInputDevice();
    if (copy) copy->CopyFrom(*this);
    return copy;
}

// The ring is blockBytes * blockCount bytes, which is 1920 * 20 = 38400 with the defaults. On
// failure captureBuffer_ is left empty, so StartRec refuses and RecTick skips.
int32_t DXInputDevice::CreateCaptureBuffer(uint32_t blockBytes, uint32_t blockCount,
                                           const platform::WaveFormat& format) {
    const int32_t result = capture_->CreateCaptureBuffer(format, blockBytes * blockCount, &captureBuffer_);
    if (result < 0) {
        Log(CRITICAL, "DXInputDevice::CreateCaptureBuffer", "Failed to create capture buffer - %X\n", uint32_t(result));
        captureBuffer_.reset();
        return kDeviceCaptureBufferFailed;
    }
    return kDeviceOk;
}

// Only sub-device 0 exists. The block size and resampler are set before the ring is built. Any
// earlier ring and device are dropped first, ring before device, so a repeated Init starts from
// nothing.
int32_t DXInputDevice::Init(CaptureLane* lane, uint32_t subDevice) {
    if (subDevice != 0) return kDeviceUnknownSubDevice;
    InputDevice::Init(lane, subDevice);
    // Each mono 16-bit sample takes two bytes, so 960 samples make 1920 bytes.
    blockBytes_ = blockSamples_ * 2;
    resampler_ = std::make_unique<Resampler>();
    // The up factor is 1 and the down factor is rate_ / kLaneRate. With 48000 into a 16000 lane
    // that is 3, so 960 input samples become 320.
    resampler_->Init(1, int32_t(rate_ / kLaneRate));

    captureBuffer_.reset();
    capture_.reset();
    const int32_t created = platform::CurrentSoundSystem().OpenCapture(SoundId(), &capture_);
    if (created < 0) {
        Log(CRITICAL, "DXInputDevice::Init", "Could not create DirectSound capture device - %X\n", uint32_t(created));
        capture_.reset();
        return kDeviceCreateFailed;
    }
    platform::WaveFormat format;
    format.formatTag = platform::kWaveFormatPcm;
    format.channels = 1;
    format.samplesPerSecond = rate_;
    format.bytesPerSecond = 2 * rate_;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    // capture_ is dropped as well, so a failed Init leaves neither object behind.
    if (CreateCaptureBuffer(blockBytes_, blockCount_, format) != kDeviceOk) {
        capture_.reset();
        Log(CRITICAL, "DXInputDevice::Init", "Failed to create capture buffers\n");
        return kDeviceCaptureBufferFailed;
    }
    readOffset_ = 0;
    return kDeviceOk;
}

int32_t DXInputDevice::StartRec() {
    if (!captureBuffer_) {
        Log(ERROR, "DXInputDevice::StartRec", "Calling StartRec without capturebuffer\n");
        return kDeviceCaptureStartFailed;
    }
    // Without its filter the decimator would hand the lane samples it never wrote.
    if (!resampler_ || !resampler_->HasFilter()) {
        Log(ERROR, "DXInputDevice::StartRec", "Capture resampler has no filter\n");
        return kDeviceCaptureStartFailed;
    }
    const int32_t result = captureBuffer_->Start(true);
    if (result < 0) {
        Log(ERROR, "DXInputDevice::StartRec", "Error starting capture - %X\n", uint32_t(result));
        return kDeviceCaptureStartFailed;
    }
    return kDeviceOk;
}

// readOffset_ returns to 0 so the next read starts at the front of the ring. The lock-failure
// paths in RecTick restart capture through this method followed by StartRec.
void DXInputDevice::StopRec() {
    if (!captureBuffer_) return;
    readOffset_ = 0;
    captureBuffer_->Stop();
}

// Returns kDeviceOk without work when there is no ring or no block is ready, so the caller may
// tick more often than blocks arrive.
int32_t DXInputDevice::RecTick() {
    if (!captureBuffer_) return kDeviceOk;
    const uint32_t total = blockBytes_ * blockCount_;
    uint32_t capturePos = 0, readPos = 0;
    const int32_t positioned = captureBuffer_->GetCurrentPosition(&capturePos, &readPos);
    if (positioned < 0) {
        Log(ERROR, kTickTag, "Failed to GetCurrentPosition on rec buffer - %X\n", uint32_t(positioned));
        return kDevicePositionFailed;
    }
    uint64_t capture = capturePos;
    // readPos above capturePos means the capture position has wrapped to the ring start. A
    // readOffset_ at or below it waits. Otherwise capture is lifted by total so the test below
    // compares on one line, e.g. capturePos 500 becomes 38900 against readPos 38000.
    if (readPos > capturePos) {
        if (readOffset_ <= capturePos) return kDeviceOk;
        capture += total;
    }
    // While readOffset_ is not past the capture position, the block waits until it ends at or
    // before readPos. With readPos 1000 the block at 0, which ends at 1920, waits; with readPos
    // 2000 it is read.
    if (uint64_t(readOffset_) + blockBytes_ > readPos && readOffset_ <= capture) return kDeviceOk;

    std::unique_ptr<float[]> block(new (std::nothrow) float[blockSamples_]);
    if (!block) {
        Log(CRITICAL, kTickTag, "Unable to allocate buffer space (%u bytes) for capture\n", blockBytes_);
        return kDeviceNoMemory;
    }
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // The locked range may come back in two pieces when it wraps. Both pieces are converted below,
    // one after the other.
    const int32_t locked = captureBuffer_->Lock(readOffset_, blockBytes_, &first, &firstBytes, &second, &secondBytes);
    if (locked < 0) {
        Log(ERROR, kTickTag, "Failed to lock rec buffer - %X\n", uint32_t(locked));
        StopRec();
        StartRec();
        return kDeviceCaptureLockFailed;
    }
    if (firstBytes + secondBytes != blockBytes_) {
        Log(ERROR, kTickTag, "Failed to lock rec buffer properly (wrong size) - %u + %u\n", firstBytes, secondBytes);
        captureBuffer_->Unlock(first, firstBytes, second, secondBytes);
        StopRec();
        StartRec();
        return kDeviceCaptureLockFailed;
    }
    const uint32_t firstSamples = firstBytes / 2;
    if (firstSamples) dspConvertS16ToF32(static_cast<const int16_t*>(first), block.get(), int(firstSamples), 15);
    if (second && secondBytes) {
        dspConvertS16ToF32(static_cast<const int16_t*>(second), block.get() + firstSamples, int(secondBytes / 2), 15);
    }
    const int32_t unlocked = captureBuffer_->Unlock(first, firstBytes, second, secondBytes);
    if (unlocked < 0) {
        Log(ERROR, kTickTag, "Failed to unlock rec buffer - %X\n", uint32_t(unlocked));
        return kDeviceCaptureLockFailed;
    }
    // The offset advances by the bytes taken and wraps, so 36480 + 1920 = 38400 becomes 0.
    readOffset_ = (readOffset_ + firstBytes + secondBytes) % total;

    const uint32_t outSamples = blockSamples_ * uint32_t(resampler_->GetUp()) / uint32_t(resampler_->GetDown());
    std::unique_ptr<float[]> output(new (std::nothrow) float[outSamples]);
    if (!output) {
        Log(CRITICAL, kTickTag, "Unable to allocate buffer space (%u bytes) for capture\n", outSamples * 4);
        return kDeviceNoMemory;
    }
    // A failed decimation still delivers a block of silence, so the lane gets one block for each
    // block read.
    if (!resampler_->Process(block.get(), output.get(), int32_t(blockSamples_))) {
        std::fill(output.get(), output.get() + outSamples, 0.0f);
    }
    block.reset();
    // The lane takes ownership of the output array. Without a lane the array is freed here.
    if (lane_) lane_->ProcessCapturedData(outSamples, std::move(output));
    return kDeviceOk;
}

bool DXInputDevice::StreamGone() {
    if (!captureBuffer_) return false;
    uint32_t status = 0;
    return captureBuffer_->GetStatus(&status) == platform::kSoundNoDevice;
}

void DXInputDevice::RaiseMinimumVolume(float fraction) { RaiseMicrophoneVolume(name_, fraction); }

// The ring's flags are printed after the base status. A failed GetStatus prints its code instead.
void DXInputDevice::PrintStatus(FileIO& out) {
    InputDevice::PrintStatus(out);
    if (!captureBuffer_) return;
    uint32_t status = 0;
    const int32_t result = captureBuffer_->GetStatus(&status);
    if (result < 0) {
        out.Printf("\t - Input buffer 0x%p, GetStatus() failed: %d\n", static_cast<void*>(captureBuffer_.get()), result);
        return;
    }
    out.Printf("\t - Input buffer 0x%p status:", static_cast<void*>(captureBuffer_.get()));
    if (status & platform::kSoundStatusPlaying) out.Printf(" 'capturing'");
    if (status & platform::kSoundStatusCaptureLooping) out.Printf(" 'looping'");
    out.Printf("\n");
}
