/*
 * Sums talker blocks into a channel's input buffer, tracking up to 32 talkers by source id so that
 * gain changes ramp along fade_. EndBlock must run once per block to free unmixed talkers and
 * clear the seen flags.
 */
#include "render/render_channel.h"

#include <cmath>

#include "dsp/dsp.h"

RenderChannel::~RenderChannel() { ReleaseFade(); }

int32_t RenderChannel::MixInput(const float* block, float gain, uint32_t sourceId)
{
    if (!initialised_ || !block) return Fail(kRenderNotInitialised, "Can't mix input as channel is not initialised!");
    if (sourceId == 0) return MixPlain(block, gain);
    SourceSlot* slot = nullptr;
    for (auto& s : sources_)
        if (s.sourceId == sourceId) {
            slot = &s;
            break;
        }
    // An unknown source takes the first free slot, whose gain is 0, so it fades in; with every
    // slot taken it is mixed untracked at its plain gain.
    if (!slot)
        for (auto& s : sources_)
            if (s.sourceId == 0) {
                slot = &s;
                break;
            }
    if (!slot) return MixPlain(block, gain);
    const float previous = slot->gain;
    slot->seen = true;
    slot->sourceId = sourceId;
    slot->gain = gain;
    float* __restrict buffer = GetInputBuffer();
    const float* __restrict x = block;
    const float* __restrict fade = fade_;
    const float step = gain - previous;
    // fade_ must already exist from CreateFade. A source mixed twice in one block ramps its second
    // block from the first's gain.
    for (int32_t k = 0; k < blockSize_; ++k) buffer[k] += (previous + step * fade[k]) * x[k];
    return Succeed();
}

int32_t RenderChannel::MixPlain(const float* block, float gain)
{
    if (!initialised_ || !block) return Fail(kRenderNotInitialised, "Can't mix input as channel is not initialised!");
    float* __restrict buffer = GetInputBuffer();
    const float* __restrict x = block;
    for (int32_t k = 0; k < blockSize_; ++k) buffer[k] += gain * x[k];
    return Succeed();
}

int32_t RenderChannel::EndBlock()
{
    for (auto& s : sources_) {
        if (!s.seen && s.sourceId != 0) {
            s.gain = 0.0f;
            s.sourceId = 0;
        }
        s.seen = false;
    }
    return Succeed();
}

int32_t RenderChannel::CreateFade()
{
    ReleaseFade();
    fade_ = dspAllocF32(blockSize_);
    if (!fade_) return Fail(kRenderNoMemory, "Unable to allocate the fade buffer!");
    for (int32_t k = 0; k < blockSize_; ++k) {
        // The fade is sin^2 of a quarter turn across the block: for block size 4 it is 0, 0.146,
        // 0.5, 0.854, so the new gain is fully reached only from the next block.
        const float s = std::sin(float(k) / float(blockSize_) * 0.5f * 3.14159265f);
        fade_[k] = s * s;
    }
    return kRenderOk;
}

void RenderChannel::ReleaseFade()
{
    dspFree(fade_);
    fade_ = nullptr;
}

void RenderChannel::ClearSources() { sources_.fill(SourceSlot{}); }
