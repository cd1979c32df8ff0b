#pragma once
// The kinds of work an engine queues for the game's thread. A clip's end is queued by the output device
// itself (DeferredPlayWavCallback in audio/devices/wav_buffer.h).

#include "audio/lanes/engine_link.h"
#include "engine/ice_client.h"

#include <cstdint>
#include <vector>

// Hands one encoded capsule to the game's capsule function; owns a copy of the bytes.
class DeferredCapsuleCallback : public DeferredCallback {
public:
    DeferredCapsuleCallback(CapsuleFunction function, const void* data, int32_t length, void* user);
    void Invoke() override;

private:
    CapsuleFunction function_;
    std::vector<uint8_t> data_;
    int32_t length_;
    void* user_;
};

// The end of an audio test, with its ICEError code.
class DeferredAECallback : public DeferredCallback {
public:
    DeferredAECallback(void* user, ICECompletionFunction function, int32_t code)
        : user_(user), function_(function), code_(code) {}
    void Invoke() override { function_(code_, user_); }

private:
    void* user_;
    ICECompletionFunction function_;
    int32_t code_;
};
