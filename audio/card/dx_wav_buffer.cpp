/*
 * Streams one stored clip, repeated playCount times, through a sound buffer of bufferBytes_ bytes
 * worked in chunks of chunkBytes_. Play stores the clip, prefills up to two chunks and starts the
 * buffer. Tick, called repeatedly, adds one chunk whenever less than one is queued ahead of the
 * play cursor. It ends the clip through Stop on any failure and once the cursor passes the last
 * byte written. CopyCyclic reads the clip from readOffset_ and wraps around its end, which is how
 * repeats are produced; writePos_ is where the next byte goes in the sound buffer.
 */
#include "audio/card/dx_wav_buffer.h"

#include "audio/devices/device_types.h"

#include <algorithm>
#include <cstring>

// frameBytes_ counts at least one channel, so the division is never by zero. chunkBytes_ is a
// third of the buffer rounded down to whole frames: 100000 bytes with 4-byte frames gives 33332.
DXWavBuffer::DXWavBuffer(std::unique_ptr<platform::SoundBuffer> buffer, uint32_t bufferBytes, const WavFormat& format,
                         OutputLaneLink* owner)
    : WavBuffer(format, owner),
      dsBuffer_(std::move(buffer)),
      frameBytes_((format.format == 1 ? 4u : 2u) * std::max<uint32_t>(format.channels, 1)),
      chunkBytes_(bufferBytes / 3 / frameBytes_ * frameBytes_) {
    bufferBytes_ = bufferBytes;
}

DXWavBuffer::~DXWavBuffer() {
    // A clip cut short by its device's end still tells the game it is over.
    if (playing_ && callback_) {
        if (dsBuffer_) dsBuffer_->Stop();
        PostCompletion();
    }
}

void DXWavBuffer::Stop() {
    if (dsBuffer_) {
        dsBuffer_->Stop();
        dsBuffer_->SetCurrentPosition(0);
    }
    PostCompletion();
    writePos_ = 0;
    readOffset_ = 0;
    remaining_ = 0;
}

// With dataSize_ 1000, readOffset_ 900 and n 250, this copies 100 bytes, then 150, and leaves
// readOffset_ at 150. An empty clip copies nothing.
void DXWavBuffer::CopyCyclic(uint8_t* destination, uint64_t n) {
    while (n > 0 && dataSize_ > 0) {
        const uint64_t run = std::min<uint64_t>(n, dataSize_ - readOffset_);
        std::memcpy(destination, data_.data() + readOffset_, size_t(run));
        destination += run;
        n -= run;
        readOffset_ = uint32_t((readOffset_ + run) % dataSize_);
    }
}

int32_t DXWavBuffer::Play(const void* data, uint32_t size, uint32_t, int32_t playCount, float, WavCompletion callback,
                          void* userData) {
    Stop();
    if (playCount < 0 || !data || !dsBuffer_ || bufferBytes_ == 0) return kDeviceClipStartFailed;
    if (!StoreClip(data, size) || dataSize_ == 0) return kDeviceClipStartFailed;
    // The total is formed in 64 bits; a playCount of 0 leaves nothing to stream.
    remaining_ = uint64_t(uint32_t(playCount)) * dataSize_;

    void* region = nullptr;
    void* wrapped = nullptr;
    uint32_t regionBytes = 0, wrappedBytes = 0;
    if (dsBuffer_->Lock(0, bufferBytes_, &region, &regionBytes, &wrapped, &wrappedBytes) < 0) {
        WavBuffer::Stop();
        return kDeviceClipStartFailed;
    }
    // The rest of the locked buffer is zeroed, so the cursor meets silence past the data.
    const uint64_t g = std::min<uint64_t>({remaining_, uint64_t(2) * chunkBytes_, regionBytes});
    CopyCyclic(static_cast<uint8_t*>(region), g);
    remaining_ -= g;
    writePos_ = uint32_t(g);
    std::memset(static_cast<uint8_t*>(region) + g, 0, regionBytes - g);
    if (wrapped && wrappedBytes) std::memset(wrapped, 0, wrappedBytes);
    if (dsBuffer_->Unlock(region, regionBytes, wrapped, wrappedBytes) < 0) {
        WavBuffer::Stop();
        return kDeviceClipStartFailed;
    }
    if (dsBuffer_->Start(remaining_ > 0) < 0) {
        Stop();
        return kDeviceClipStartFailed;
    }
    callback_ = callback;
    userData_ = userData;
    playing_ = 1;
    return kDeviceOk;
}

void DXWavBuffer::Tick() {
    if (!playing_) return;
    uint32_t status = 0;
    if (dsBuffer_->GetStatus(&status) < 0 || !(status & platform::kSoundStatusPlaying)) {
        Stop();
        return;
    }
    uint32_t play = 0, write = 0;
    if (dsBuffer_->GetCurrentPosition(&play, &write) < 0) return;

    if (remaining_ > 0) {
        // These are the bytes written ahead of the cursor, counted across the end. writePos_ 10000
        // and play 80000 in an 88200-byte buffer give 18200.
        const uint32_t queued = writePos_ >= play ? writePos_ - play : writePos_ + bufferBytes_ - play;
        if (queued > 2 * chunkBytes_) {
            Stop();  // the play cursor has passed what was written
            return;
        }
        if (queued >= chunkBytes_) return;
        // writePos_ lies inside what the device is about to play, so the clip ends instead of
        // being written there.
        const bool inPlay = write >= play ? (play <= writePos_ && writePos_ <= write)
                                          : (writePos_ >= play || writePos_ <= write);
        if (inPlay) {
            Stop();
            return;
        }
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        if (dsBuffer_->Lock(writePos_, chunkBytes_, &first, &firstBytes, &second, &secondBytes) < 0) {
            Stop();
            return;
        }
        if (firstBytes + secondBytes != chunkBytes_) {
            dsBuffer_->Unlock(first, firstBytes, second, secondBytes);
            Stop();
            return;
        }
        // At most the bytes left are copied, with each piece's tail zeroed. writePos_ advances
        // only by the bytes copied, so after the last partial chunk it marks the clip's end.
        const uint64_t e = std::min<uint64_t>(chunkBytes_, remaining_);
        const uint64_t c = std::min<uint64_t>(firstBytes, e);
        CopyCyclic(static_cast<uint8_t*>(first), c);
        remaining_ -= c;
        writePos_ = uint32_t((writePos_ + c) % bufferBytes_);
        std::memset(static_cast<uint8_t*>(first) + c, 0, firstBytes - c);
        if (second && secondBytes) {
            CopyCyclic(static_cast<uint8_t*>(second), e - c);
            remaining_ -= e - c;
            writePos_ = uint32_t((writePos_ + (e - c)) % bufferBytes_);
            std::memset(static_cast<uint8_t*>(second) + (e - c), 0, secondBytes - (e - c));
        }
        if (dsBuffer_->Unlock(first, firstBytes, second, secondBytes) < 0) Stop();
        return;
    }
    // This is how far the cursor has passed writePos_. writePos_ 50000 with play 52000 gives 2000,
    // while play 40000 gives 78200 in an 88200-byte buffer and playback continues.
    const uint32_t into = play >= writePos_ ? play - writePos_ : play + bufferBytes_ - writePos_;
    if (into < chunkBytes_) Stop();  // the clip has been heard in full
}
