#pragma once
// The kinds of work an engine queues for the game's thread.

#include "audio/engine_link.h"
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

// The end of a clip. The user value is pointer-sized here (the client engine passes an address).
class DeferredPlayWavCallback : public DeferredCallback {
public:
    using Function = void (*)(uint32_t bufferId, uintptr_t userValue);
    DeferredPlayWavCallback(uint32_t bufferId, uintptr_t userValue, Function function)
        : bufferId_(bufferId), userValue_(userValue), function_(function) {}
    void Invoke() override { function_(bufferId_, userValue_); }

private:
    uint32_t bufferId_;
    uintptr_t userValue_;
    Function function_;
};
