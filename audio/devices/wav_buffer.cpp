/*
 * Holds one playback buffer's copy of a clip and its pending completion. Derived buffers store
 * clips through StoreClip and report the end of a clip through PostCompletion, which hands the
 * callback to the owner's engine.
 */
#include "audio/devices/wav_buffer.h"

#include "audio/lanes/output_lane_link.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
// The counter is atomic, so buffers made on different threads get distinct ids.
std::atomic<uint32_t> g_lastBufferId{0};
}

WavBuffer::WavBuffer(const WavFormat& format, OutputLaneLink* owner)
    : id_(g_lastBufferId.fetch_add(1) + 1),
      format_(format.format),
      rate_(format.rate),
      channels_(format.channels),
      owner_(owner) {
    if (owner && owner->engine) logger_ = owner->engine->GetLogger();
}

WavBuffer::~WavBuffer() {
    callback_ = nullptr;
    userData_ = nullptr;
    data_.clear();
    dataSize_ = 0;
    playing_ = 0;
}

void WavBuffer::Stop() {
    callback_ = nullptr;
    userData_ = nullptr;
    data_.clear();
    dataSize_ = 0;
    playing_ = 0;
}

bool WavBuffer::StoreClip(const void* data, uint32_t size) {
    const uint32_t frameBytes = (format_ == 1 ? 4u : 2u) * channels_;
    // For example, 16-bit stereo gives 4-byte frames, so 10 bytes store 8. Zero channels store
    // nothing.
    const uint32_t whole = frameBytes ? size - size % frameBytes : 0;
    try {
        data_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + whole);
    } catch (const std::bad_alloc&) {
        data_.clear();
        dataSize_ = 0;
        return false;
    }
    dataSize_ = whole;
    return true;
}

void WavBuffer::PostCompletion() {
    // The callback and user data are copied first because Stop clears them. Without an owner or
    // engine, the completion is dropped.
    WavCompletion callback = callback_;
    void* userData = userData_;
    WavBuffer::Stop();
    if (!callback) return;
    if (owner_ && owner_->engine) {
        owner_->engine->DeferCallback(std::make_unique<DeferredPlayWavCallback>(callback, userData, id_));
    }
}
