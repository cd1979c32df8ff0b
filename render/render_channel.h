#pragma once
// A render channel collects, for one block, every talker's block times that talker's gain for the channel.
// Each talker's last gain is remembered by source id, so a changed gain glides across the block and a new
// talker fades in from 0; a talker missing for a block is forgotten.

#include <array>
#include <cstdint>

#include "render/render_status.h"

class RenderChannel : public RenderStatus {
public:
    static constexpr int32_t kSourceSlots = 32;

    struct SourceSlot {
        uint32_t sourceId = 0;  // 0: free
        bool seen = false;      // mixed this block
        float gain = 0.0f;      // the gain last used for the source
    };

    virtual ~RenderChannel();
    RenderChannel(const RenderChannel&) = delete;
    RenderChannel& operator=(const RenderChannel&) = delete;

    // Where this block's sources are summed.
    virtual float* GetInputBuffer() { return inputBuffer_; }

    // Adds a block with the source's gain ramp; source id 0 is added at its plain gain, untracked.
    int32_t MixInput(const float* block, float gain, uint32_t sourceId);
    int32_t MixPlain(const float* block, float gain);
    // Forgets the sources that were not mixed this block.
    int32_t EndBlock();
    int32_t CreateFade();
    void ReleaseFade();
    void ClearSources();

    bool IsInitialised() const { return initialised_; }
    int32_t GetBlockSize() const { return blockSize_; }
    int32_t GetOutputChannel() const { return outputChannel_; }
    const std::array<SourceSlot, kSourceSlots>& GetSources() const { return sources_; }

protected:
    RenderChannel() = default;

    bool initialised_ = false;
    int32_t blockSize_ = 0;
    int32_t outputChannel_ = 0;
    float* inputBuffer_ = nullptr;
    float* fade_ = nullptr;
    std::array<SourceSlot, kSourceSlots> sources_{};
};
